// Reads the service's settings from the command line and the environment.
import { homedir } from "node:os";
import { join } from "node:path";
import { DEFAULT_OPTIONS, type ServiceOptions } from "./service.js";

export const USAGE = `Usage: npm start -- [options]
  --port N              HTTP and /sync port (default 3010; env ORBALUNE_DEVSERVICE_PORT)
  --host H              listen address (default 127.0.0.1)
  --data PATH           SQLite file (default $XDG_DATA_HOME/orbalune-devservice/devservice.sqlite3)
  --memory              keep everything in memory
  --web-app-url URL     where sign-in links point (default http://127.0.0.1:5180)
  --web-app-dir PATH    also serve this web build (app/dist) at the --web-app-url address
  --allowed-origins A,B CORS origins (default http://127.0.0.1:5180,http://localhost:5180,app://localhost;
                        env ORBALUNE_ALLOWED_ORIGINS)
  --test                start for tests: control API, faults, observations, no links printed
                        (also env ORBALUNE_DEVSERVICE_TEST=1)
  --control-port N      control API port when started for tests (default 3011; 0 picks one)
  --export-delay-ms N   how long an export stays pending (default 1500)
  --quiet               no request log`;

export function defaultDataPath(env: NodeJS.ProcessEnv): string {
  const base = env.XDG_DATA_HOME && env.XDG_DATA_HOME !== "" ? env.XDG_DATA_HOME : join(env.HOME ?? homedir(), ".local", "share");
  return join(base, "orbalune-devservice", "devservice.sqlite3");
}

function integer(name: string, text: string | undefined, min: number, max: number): number {
  const value = Number(text);
  if (text === undefined || !Number.isInteger(value) || value < min || value > max) throw new Error(`${name} needs a number from ${min} to ${max}`);
  return value;
}

function origins(text: string): string[] {
  return text.split(",").map((origin) => origin.trim()).filter((origin) => origin !== "");
}

export function readOptions(argv: readonly string[], env: NodeJS.ProcessEnv): ServiceOptions | "help" {
  const options: ServiceOptions = { ...DEFAULT_OPTIONS, dataPath: defaultDataPath(env) };
  if (env.ORBALUNE_DEVSERVICE_PORT) options.port = integer("ORBALUNE_DEVSERVICE_PORT", env.ORBALUNE_DEVSERVICE_PORT, 0, 65535);
  if (env.ORBALUNE_ALLOWED_ORIGINS) options.allowedOrigins = origins(env.ORBALUNE_ALLOWED_ORIGINS);
  if (env.ORBALUNE_DEVSERVICE_TEST === "1") options.testMode = true;
  for (let index = 0; index < argv.length; index += 1) {
    const flag = argv[index];
    const next = (): string => {
      const value = argv[index + 1];
      if (value === undefined) throw new Error(`${flag} needs a value`);
      index += 1;
      return value;
    };
    switch (flag) {
      case "--port": options.port = integer(flag, next(), 0, 65535); break;
      case "--host": options.host = next(); break;
      case "--data": options.dataPath = next(); break;
      case "--memory": options.dataPath = ":memory:"; break;
      case "--web-app-url": options.webAppUrl = new URL(next()).origin; break;
      case "--web-app-dir": options.webAppDir = next(); break;
      case "--allowed-origins": options.allowedOrigins = origins(next()); break;
      case "--test": options.testMode = true; break;
      case "--control-port": options.controlPort = integer(flag, next(), 0, 65535); break;
      case "--export-delay-ms": options.exportDelayMs = integer(flag, next(), 0, 3_600_000); break;
      case "--quiet": options.logRequests = false; break;
      case "--help": return "help";
      default: throw new Error(`unknown option ${flag}`);
    }
  }
  if (options.testMode) options.printSignInLinks = false;
  return options;
}
