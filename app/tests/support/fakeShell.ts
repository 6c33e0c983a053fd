// A stand-in for the desktop shell at its page boundary: `window.__webshell` objects whose
// db_query/db_exec run on a real SQLite file with the shell's JSON value mapping, one connection
// per window label, and whose application events reach every window, the sender included.
import Database from "better-sqlite3";

type Handler = (payload: unknown) => void;

export interface FakeWebshell {
  readonly label: string;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: Handler): Promise<() => void>;
}

export interface FakeShell {
  window(label: string): FakeWebshell;
  /** Every command call in order, as {label, command, args}. */
  readonly calls: { label: string; command: string; args: unknown }[];
  /** Makes listen fail from now on, as a shell that refuses the permission would. */
  refuseListen(reason: string): void;
  close(): void;
}

const canonicalBase64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

function toEngineValue(value: unknown): string | number | bigint | Buffer | null {
  if (value === null) return null;
  if (typeof value === "boolean") return value ? 1n : 0n;
  if (typeof value === "number") return Number.isSafeInteger(value) ? BigInt(value) : value;
  if (typeof value === "string") return value;
  if (Array.isArray(value)) throw "unsupported parameter array";
  if (typeof value === "object") {
    const blob = (value as Record<string, unknown>)["$blob"];
    if (typeof blob !== "string") throw "unsupported parameter object";
    const bytes = Buffer.from(blob, "base64");
    if (!canonicalBase64.test(blob) || bytes.toString("base64") !== blob) throw "Invalid padding";
    return bytes;
  }
  throw "unsupported parameter object";
}

function toJsonValue(value: unknown): unknown {
  if (value === null || typeof value === "string") return value;
  if (typeof value === "bigint") return Number(value);
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (value instanceof Uint8Array) return { $blob: Buffer.from(value).toString("base64") };
  return null;
}

export function createFakeShell(filename: string): FakeShell {
  const connections = new Map<string, Database.Database>();
  const listeners = new Map<string, Set<Handler>>();
  const calls: FakeShell["calls"] = [];
  let listenRefusal: string | undefined;

  function connection(label: string): Database.Database {
    let engine = connections.get(label);
    if (engine === undefined) {
      engine = new Database(filename);
      engine.pragma("journal_mode = WAL");
      engine.pragma("busy_timeout = 10000");
      connections.set(label, engine);
    }
    return engine;
  }

  function runStatement(engine: Database.Database, sql: string, params: unknown[]): unknown[] {
    if (/^begin/i.test(sql.trimStart()) && engine.inTransaction) engine.exec("ROLLBACK");
    const values = params.map(toEngineValue);
    const statement = engine.prepare(sql);
    if (!statement.reader) {
      statement.run(...values);
      return [];
    }
    const names = statement.columns().map((column) => column.name);
    return (statement.safeIntegers(true).raw(true).all(...values) as unknown[][]).map((row) => {
      const object: Record<string, unknown> = {};
      names.forEach((name, index) => {
        object[name] = toJsonValue(row[index]);
      });
      return object;
    });
  }

  // The compact form of db_query: names once (a repeated name once, holding the later value).
  function asTable(rows: unknown[], engine: Database.Database, sql: string): unknown {
    const statement = engine.prepare(sql);
    const names = statement.reader ? [...new Set(statement.columns().map((column) => column.name))] : [];
    return { columns: names, rows: rows.map((row) => names.map((name) => (row as Record<string, unknown>)[name])) };
  }

  function handle(label: string, command: string, args: Record<string, unknown>): unknown {
    switch (command) {
      case "db_query":
      case "db_exec": {
        const { sql, params } = args;
        if (typeof sql !== "string" || !Array.isArray(params)) throw "invalid args for command " + command;
        let rows: unknown[];
        try {
          rows = runStatement(connection(label), sql, params);
        } catch (failure) {
          throw failure instanceof Error ? failure.message : failure;
        }
        if (command !== "db_query") return null;
        return args["rows"] === "arrays" ? asTable(rows, connection(label), sql) : rows;
      }
      case "plugin:event|emit": {
        const { event, payload } = args;
        if (typeof event !== "string") throw "invalid args for command " + command;
        // Delivered later, as the real shell does through its event loop.
        for (const handler of [...(listeners.get(event) ?? [])]) setTimeout(() => handler(payload), 0);
        return null;
      }
      default:
        throw `unknown command ${command}`;
    }
  }

  return {
    calls,
    window(label) {
      return {
        label,
        async invoke(command, args) {
          // Arguments and answers cross the bridge as JSON text.
          const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
          calls.push({ label, command, args: sent });
          await Promise.resolve();
          return JSON.parse(JSON.stringify(handle(label, command, sent) ?? null)) as unknown;
        },
        async listen(event, handler) {
          if (listenRefusal !== undefined) throw listenRefusal;
          let handlers = listeners.get(event);
          if (handlers === undefined) listeners.set(event, (handlers = new Set()));
          const entry: Handler = (payload) => handler(JSON.parse(JSON.stringify(payload)) as unknown);
          handlers.add(entry);
          return () => handlers.delete(entry);
        },
      };
    },
    refuseListen(reason) {
      listenRefusal = reason;
    },
    close() {
      for (const engine of connections.values()) engine.close();
      connections.clear();
    },
  };
}
