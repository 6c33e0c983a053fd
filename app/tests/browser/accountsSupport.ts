// The app and the database test page built together (one origin, so one OPFS), served to
// Chromium, against the dev service started for tests on a port chosen before the build.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { build } from "vite";
import { eventually } from "./appHarness";
import { chromiumFlags, serve } from "./support";

const appRoot = fileURLToPath(new URL("../..", import.meta.url));
const serviceMain = fileURLToPath(new URL("../../../devservice/dist/src/main.js", import.meta.url));
export const databasePage = "/tests/browser/harness/index.html";

export async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  const { port } = server.address() as { port: number };
  await new Promise<void>((done) => server.close(() => done()));
  return port;
}

/** The production build pointed at the given service, with the database page (and any other test pages) beside the app. */
export async function serveAppFor(
  serviceUrl: string,
  testPages: Record<string, string> = {},
  buildSettings: Record<string, string> = {},
  {
    root = appRoot,
    assetCaching = false,
    minify = true,
  }: {
    /** Another checkout's app folder, for benchmarks that compare two builds. */
    root?: string;
    /** Serve the hashed assets with the static host's cache header. */
    assetCaching?: boolean;
    /** False for a build whose profiles name each function. */
    minify?: boolean;
  } = {},
): Promise<{ origin: string; close(): Promise<void> }> {
  const outDir = mkdtempSync(join(tmpdir(), "orbalune-accounts-"));
  const buildEnv: Record<string, string> = { NODE_ENV: "production", VITE_ORBALUNE_API_BASE_URL: serviceUrl, ...buildSettings };
  const saved = Object.fromEntries(Object.keys(buildEnv).map((name) => [name, process.env[name]]));
  Object.assign(process.env, buildEnv);
  try {
    await build({
      root,
      configFile: join(root, "vite.config.ts"),
      logLevel: "error",
      build: {
        outDir,
        emptyOutDir: true,
        ...(minify ? {} : { minify: false }),
        rollupOptions: {
          input: {
            app: join(root, "index.html"),
            database: join(root, databasePage),
            ...Object.fromEntries(Object.entries(testPages).map(([name, page]) => [name, join(root, page)])),
          },
        },
      },
    });
  } finally {
    for (const [name, value] of Object.entries(saved)) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  }
  const server = await serve(outDir, { fallback: "index.html", assetCaching });
  return {
    origin: server.origin,
    async close() {
      await server.close();
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}

export interface TestService {
  url: string;
  control(path: string, body?: unknown): Promise<unknown>;
  inspect(path: string): Promise<unknown>;
  stop(): Promise<void>;
}

export async function startTestService(port: number, webAppOrigin: string): Promise<TestService> {
  // On a fresh checkout the browser suite may run before anything built the service.
  if (!existsSync(serviceMain)) execFileSync("npm", ["run", "--silent", "build"], { cwd: fileURLToPath(new URL("../../../devservice", import.meta.url)), stdio: "inherit" });
  const child: ChildProcess = spawn(
    process.execPath,
    [serviceMain, "--test", "--quiet", "--memory", "--port", String(port), "--control-port", "0",
      "--web-app-url", webAppOrigin, "--allowed-origins", webAppOrigin],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  const killChild = () => child.kill("SIGTERM");
  process.once("exit", killChild);
  let output = "";
  const controlUrl = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`dev service did not start\n${output}`)), 20_000);
    const read = (chunk: Buffer) => {
      output += chunk.toString();
      const found = /test control API on (http:\/\/\S+)/.exec(output)?.[1];
      if (found !== undefined) {
        clearTimeout(timer);
        resolve(found);
      }
    };
    child.stdout!.on("data", read);
    child.stderr!.on("data", read);
    child.once("exit", (code) => reject(new Error(`dev service exited with ${code}\n${output}`)));
  });
  const reply = async (response: Response, what: string): Promise<unknown> => {
    const text = await response.text();
    if (!response.ok) throw new Error(`${what}: ${response.status} ${text}`);
    return text === "" ? undefined : JSON.parse(text);
  };
  return {
    url: `http://127.0.0.1:${port}`,
    control: async (path, body = {}) =>
      reply(await fetch(`${controlUrl}${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) }), path),
    inspect: async (path) => reply(await fetch(`${controlUrl}${path}`), path),
    async stop() {
      process.removeListener("exit", killChild);
      child.kill("SIGTERM");
      await new Promise((done) => child.once("exit", done));
    },
  };
}

/** The app built for a dev service of its own, that service, and Chromium; `stop` ends all three. */
export interface ServiceWorld {
  app: { origin: string; close(): Promise<void> };
  service: TestService;
  browser: Browser;
  stop(): Promise<void>;
}

export async function startServiceWorld(testPages: Record<string, string> = {}): Promise<ServiceWorld> {
  const port = await freePort();
  const app = await serveAppFor(`http://127.0.0.1:${port}`, testPages);
  const service = await startTestService(port, app.origin);
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
  return {
    app,
    service,
    browser,
    async stop() {
      await browser.close();
      await service.stop();
      await app.close();
    },
  };
}

/** Signs the page's context in through the app's own e-mail link flow; gives the device id it was given. */
export async function signInByEmailLink(page: Page, service: TestService, email: string): Promise<string> {
  await page.goto("/");
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Email me a link" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor();
  const { link } = (await service.inspect(`/sign-in-links/last?email=${encodeURIComponent(email)}`)) as { link: string };
  await page.goto(link);
  await page.locator("nav.sidebar").waitFor();
  return page.evaluate(() => localStorage.getItem("orbalune.deviceId") ?? "");
}

export const localTables = ["areas", "events", "tasks", "notes", "links", "outbox", "sync_state", "note_updates"] as const;

export const seedEveryTable = [
  "INSERT INTO areas (id) VALUES ('a1')",
  "INSERT INTO events (id) VALUES ('e1')",
  "INSERT INTO tasks (id) VALUES ('t1')",
  "INSERT INTO notes (id) VALUES ('n1')",
  "INSERT INTO links (id) VALUES ('l1')",
  "INSERT INTO outbox (id, batch_id, change) VALUES ('c1', 'b1', '{}')",
  "INSERT INTO sync_state (key, value) VALUES ('probe', '1')",
  "INSERT INTO note_updates (note_id, data) VALUES ('n1', x'00')",
];

/** Runs `run` on the test page that opens the context's database (the app's pages must be closed: one tab holds it). */
export async function onDatabasePage<T>(context: BrowserContext, run: (page: Page) => Promise<T>): Promise<T> {
  const page: Page = await context.newPage();
  await page.goto(databasePage);
  await eventually(async () => {
    const state = await page.evaluate(() => window.__harness?.state);
    if (state !== "open") throw new Error(`database page: ${state}`);
  }, 20_000);
  try {
    return await run(page);
  } finally {
    await page.close();
  }
}

/** Runs statements on the context's database and gives each table's row count afterwards. */
export function onDatabase(context: BrowserContext, statements: readonly string[] = []): Promise<Record<string, number>> {
  return onDatabasePage(context, (page) =>
    page.evaluate(
      async ({ statements, tables }) => {
        const db = window.__harness!.db!;
        for (const statement of statements) await db.exec(statement);
        const result: Record<string, number> = {};
        for (const table of tables) result[table] = Number((await db.query(`SELECT COUNT(*) AS n FROM ${table}`))[0]!["n"]);
        return result;
      },
      { statements: [...statements], tables: [...localTables] },
    ),
  );
}

export function everyTable(count: number): Record<string, number> {
  return Object.fromEntries(localTables.map((table) => [table, count]));
}
