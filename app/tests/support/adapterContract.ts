// The DatabaseAdapter contract as plain async cases, free of any test runner, so the same suite
// runs under Vitest (Node, fake desktop shell), in Chromium and inside the real desktop shell.
import type { DatabaseAdapter, Row, SqlParam } from "../../src/database/types";

export interface ContractOptions {
  /** How a failed statement rejects: the native error text, or an Error carrying the message. */
  failureStyle: "text" | "error";
  /** Per-case limit, so a stuck queue fails its case instead of hanging the run. */
  caseTimeoutMs?: number;
}

export interface ContractContext extends ContractOptions {
  adapter: DatabaseAdapter;
  /** A fresh table name for this case; every such table is dropped when the case ends. */
  scratchTable(label: string): string;
}

export interface ContractCase {
  name: string;
  run(context: ContractContext): Promise<void>;
}

export interface ContractResult {
  name: string;
  ok: boolean;
  message: string;
}

class ContractFailure extends Error {}

function describe(value: unknown): string {
  if (value instanceof Uint8Array) return `bytes[${value.length}]`;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

function sameValue(actual: unknown, expected: unknown): boolean {
  if (actual instanceof Uint8Array || expected instanceof Uint8Array) {
    if (!(actual instanceof Uint8Array) || !(expected instanceof Uint8Array)) return false;
    return actual.length === expected.length && actual.every((byte, index) => byte === expected[index]);
  }
  if (Array.isArray(actual) || Array.isArray(expected)) {
    if (!Array.isArray(actual) || !Array.isArray(expected) || actual.length !== expected.length) return false;
    return actual.every((entry, index) => sameValue(entry, expected[index]));
  }
  if (typeof actual === "object" && actual !== null && typeof expected === "object" && expected !== null) {
    const actualKeys = Object.keys(actual).sort();
    const expectedKeys = Object.keys(expected).sort();
    return (
      sameValue(actualKeys, expectedKeys) &&
      actualKeys.every((key) =>
        sameValue((actual as Record<string, unknown>)[key], (expected as Record<string, unknown>)[key]),
      )
    );
  }
  return Object.is(actual, expected);
}

export function expectEqual(actual: unknown, expected: unknown, what: string): void {
  if (!sameValue(actual, expected)) {
    throw new ContractFailure(`${what}: expected ${describe(expected)}, got ${describe(actual)}`);
  }
}

export function expectTrue(condition: boolean, what: string): void {
  if (!condition) throw new ContractFailure(what);
}

/** Awaits a promise that must reject; checks the rejection's form and returns its text. */
export async function expectFailure(promise: Promise<unknown>, context: ContractOptions, what: string): Promise<string> {
  let failure: unknown;
  try {
    await promise;
  } catch (caught) {
    failure = caught;
  }
  if (failure === undefined) throw new ContractFailure(`${what}: expected a failure, but it succeeded`);
  if (context.failureStyle === "text") {
    expectTrue(typeof failure === "string", `${what}: expected the error text, got ${describe(failure)}`);
    return failure as string;
  }
  expectTrue(failure instanceof Error, `${what}: expected an Error, got ${describe(failure)}`);
  return (failure as Error).message;
}

/** Records every notification of an adapter. */
function recordChanges(adapter: DatabaseAdapter): { calls: string[][]; take(): string[][]; stop(): void } {
  const calls: string[][] = [];
  const stop = adapter.onChange((tables) => calls.push([...tables]));
  return {
    calls,
    take() {
      return calls.splice(0, calls.length);
    },
    stop,
  };
}

function counted(rows: Row[]): unknown {
  return rows[0]?.["n"];
}

export const adapterContractCases: readonly ContractCase[] = [
  {
    name: "operations run one at a time in call order",
    async run({ adapter, scratchTable }) {
      const table = scratchTable("order");
      await adapter.exec(`CREATE TABLE ${table} (n INTEGER)`);
      const settled: string[] = [];
      const track = <T>(label: string, promise: Promise<T>): Promise<T> =>
        promise.then((value) => {
          settled.push(label);
          return value;
        });
      // Nothing is awaited until every call is made, so only the queue keeps them apart.
      const calls = [
        track("insert 1", adapter.exec(`INSERT INTO ${table} (n) VALUES (1)`)),
        track("count 1", adapter.query(`SELECT count(*) AS n FROM ${table}`)),
        track(
          "transaction",
          adapter.transaction(async (view) => {
            await view.exec(`INSERT INTO ${table} (n) VALUES (2)`);
            await new Promise((resume) => setTimeout(resume, 20));
            await view.exec(`INSERT INTO ${table} (n) VALUES (3)`);
            return counted(await view.query(`SELECT count(*) AS n FROM ${table}`));
          }),
        ),
        track("count 2", adapter.query(`SELECT count(*) AS n FROM ${table}`)),
        track("insert 4", adapter.exec(`INSERT INTO ${table} (n) VALUES (4)`)),
        track("count 3", adapter.query(`SELECT count(*) AS n FROM ${table}`)),
      ];
      const [, first, inside, second, , third] = await Promise.all(calls);
      expectEqual(settled, ["insert 1", "count 1", "transaction", "count 2", "insert 4", "count 3"], "settle order");
      expectEqual([counted(first as Row[]), inside, counted(second as Row[]), counted(third as Row[])], [1, 3, 3, 4], "counts");
    },
  },
  {
    name: "a failed statement rejects its own call and the queue goes on",
    async run(context) {
      const { adapter, scratchTable } = context;
      const table = scratchTable("queue");
      await adapter.exec(`CREATE TABLE ${table} (id TEXT PRIMARY KEY)`);
      const failingExec = adapter.exec(`INSERT INTO ${table}_missing (id) VALUES ('x')`);
      const next = adapter.exec(`INSERT INTO ${table} (id) VALUES ('a')`);
      const failingQuery = adapter.query("SELEC 1");
      const last = adapter.query(`SELECT id FROM ${table}`);
      const execText = await expectFailure(failingExec, context, "exec on a missing table");
      expectTrue(/no such table/i.test(execText), `the failure names the engine's error: ${execText}`);
      await next;
      const queryText = await expectFailure(failingQuery, context, "query with a syntax error");
      expectTrue(/syntax error/i.test(queryText), `the failure names the engine's error: ${queryText}`);
      expectEqual(await last, [{ id: "a" }], "rows after the failures");
      const duplicate = await expectFailure(
        adapter.exec(`INSERT INTO ${table} (id) VALUES ('a')`),
        context,
        "a constraint violation",
      );
      expectTrue(/UNIQUE constraint failed/i.test(duplicate), `the failure names the constraint: ${duplicate}`);
    },
  },
  {
    name: "a failing transaction rolls back and notifies nobody",
    async run(context) {
      const { adapter, scratchTable } = context;
      const table = scratchTable("rollback");
      await adapter.exec(`CREATE TABLE ${table} (id TEXT PRIMARY KEY)`);
      const changes = recordChanges(adapter);
      try {
        const thrown = new Error("the function gave up");
        let caught: unknown;
        await adapter
          .transaction(async (view) => {
            await view.exec(`INSERT INTO ${table} (id) VALUES ('a')`);
            throw thrown;
          })
          .catch((failure: unknown) => {
            caught = failure;
          });
        expectTrue(caught === thrown, "the transaction rejects with the function's own failure");

        const text = await expectFailure(
          adapter.transaction(async (view) => {
            await view.exec(`INSERT INTO ${table} (id) VALUES ('b')`);
            await view.exec(`INSERT INTO ${table} (id) VALUES ('b')`);
          }),
          context,
          "a transaction whose statement fails",
        );
        expectTrue(/UNIQUE constraint failed/i.test(text), `the failure names the constraint: ${text}`);
        expectEqual(await adapter.query(`SELECT id FROM ${table}`), [], "rows after both rollbacks");
        expectEqual(changes.take(), [], "notifications after the failed transactions");

        // The connection is out of the failed transaction: the next one commits and notifies once.
        const result = await adapter.transaction(async (view) => {
          await view.exec(`INSERT INTO ${table} (id) VALUES ('c')`);
          return "done";
        });
        expectEqual(result, "done", "the transaction's result");
        expectEqual(await adapter.query(`SELECT id FROM ${table}`), [{ id: "c" }], "rows after the commit");
        expectEqual(changes.take(), [[table]], "notifications after the commit");
      } finally {
        changes.stop();
      }
    },
  },
  {
    name: "notifications name exactly the tables written",
    async run(context) {
      const { adapter, scratchTable } = context;
      const [a, b, c] = [scratchTable("a"), scratchTable("b"), scratchTable("c")];
      for (const table of [a, b, c]) await adapter.exec(`CREATE TABLE ${table} (id TEXT PRIMARY KEY, v INTEGER)`);
      const changes = recordChanges(adapter);
      try {
        const cases: [string, SqlParam[], string | undefined][] = [
          [`INSERT INTO ${a} (id, v) VALUES (?, ?)`, ["1", 1], a],
          [`  insert or replace into \`${a}\` (id, v) VALUES (?, ?)`, ["1", 2], a],
          [`REPLACE INTO "${b}" (id, v) VALUES (?, ?)`, ["1", 1], b],
          [`UPDATE OR IGNORE [${b}] SET v = ?`, [5], b],
          [`update\n\t${c} set v = 1`, [], c],
          [`INSERT INTO ${c} (id, v) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET v = excluded.v`, ["1", 7], c],
          [`INSERT INTO ${c} (id, v) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET v = excluded.v`, ["1", 8], c],
          [`DELETE FROM ${a} WHERE id = ?`, ["1"], a],
          [`SELECT * FROM ${a}`, [], undefined],
          [`CREATE TABLE IF NOT EXISTS ${a} (id TEXT)`, [], undefined],
          ["PRAGMA user_version", [], undefined],
        ];
        for (const [sql, params, table] of cases) {
          await adapter.exec(sql, params);
          expectEqual(changes.take(), table === undefined ? [] : [[table]], `notifications of ${sql.trim()}`);
        }
        await expectFailure(adapter.exec(`INSERT INTO ${b} (id, v) VALUES ('1', 1)`), context, "a duplicate insert");
        expectEqual(changes.take(), [], "notifications of a failed write");

        await adapter.transaction(async (view) => {
          await view.exec(`INSERT INTO ${b} (id, v) VALUES ('2', 1)`);
          await view.exec(`UPDATE ${b} SET v = 2 WHERE id = '2'`);
          await view.query(`SELECT * FROM ${c}`);
          await view.exec(`DELETE FROM ${c}`);
          await view.exec(`INSERT INTO ${a} (id, v) VALUES ('9', 9)`);
        });
        expectEqual(changes.take(), [[b, c, a]], "one notification per transaction, in order of first write");

        changes.stop();
        await adapter.exec(`DELETE FROM ${a}`);
        expectEqual(changes.calls, [], "notifications after the listener was removed");
      } finally {
        changes.stop();
      }
    },
  },
  {
    name: "values round-trip, blobs as byte arrays",
    async run({ adapter, scratchTable }) {
      const table = scratchTable("values");
      await adapter.exec(`CREATE TABLE ${table} (id INTEGER PRIMARY KEY, v)`);
      const large = new Uint8Array(100_000).map((_, index) => (index * 7) % 256);
      const values: [string, SqlParam][] = [
        ["all byte values", Uint8Array.from({ length: 256 }, (_, index) => index)],
        ["a large blob", large],
        ["an empty blob", new Uint8Array(0)],
        ["a view into a larger buffer", large.subarray(10, 20)],
        ["text", "naïve ☃ 𝄞 end"],
        ["empty text", ""],
        ["a real", 1.5],
        ["a negative integer", -42],
        ["null", null],
      ];
      for (const [what, value] of values) {
        await adapter.exec(`DELETE FROM ${table}`);
        await adapter.exec(`INSERT INTO ${table} (id, v) VALUES (1, ?)`, [value]);
        const rows = await adapter.query(`SELECT v, typeof(v) AS type FROM ${table}`);
        expectEqual(rows[0]?.["v"], value, what);
        if (value instanceof Uint8Array) expectEqual(rows[0]?.["type"], "blob", `${what} is stored as a blob`);
      }
      const [bound] = await adapter.query("SELECT ? AS blob, length(?) AS size", [large, large]);
      expectEqual(bound?.["blob"], large, "a blob parameter read straight back");
      expectEqual(bound?.["size"], large.length, "the engine sees the whole blob");
    },
  },
  {
    name: "two result columns with one name give the later value",
    async run({ adapter, scratchTable }) {
      expectEqual(await adapter.query("SELECT 1 AS a, 2 AS a"), [{ a: 2 }], "select 1 as a, 2 as a");
      const [left, right] = [scratchTable("left"), scratchTable("right")];
      await adapter.exec(`CREATE TABLE ${left} (id TEXT, title TEXT)`);
      await adapter.exec(`CREATE TABLE ${right} (id TEXT, title TEXT)`);
      await adapter.exec(`INSERT INTO ${left} VALUES ('1', 'left')`);
      await adapter.exec(`INSERT INTO ${right} VALUES ('1', 'right')`);
      expectEqual(
        await adapter.query(`SELECT * FROM ${left} JOIN ${right} ON ${left}.id = ${right}.id`),
        [{ id: "1", title: "right" }],
        "a join of two tables with the same column names",
      );
    },
  },
  {
    name: "integers beyond the exact range arrive as the nearest number",
    async run({ adapter }) {
      expectEqual(
        await adapter.query("SELECT 9007199254740993 AS big, 9223372036854775807 AS most, -9223372036854775807 AS least"),
        [{ big: 9007199254740992, most: 9223372036854775807, least: -9223372036854775807 }],
        "large integers",
      );
    },
  },
  {
    name: "a large result arrives whole: 10,000 rows of every kind of value",
    async run({ adapter, scratchTable }) {
      const table = scratchTable("large");
      const count = 10_000;
      await adapter.exec(`CREATE TABLE ${table} (n INTEGER PRIMARY KEY, t TEXT, r REAL, z, b BLOB, big INTEGER)`);
      // Text with a line separator and a NUL inside, a blob of the row's hex digits, an integer past 2^53.
      await adapter.exec(
        `WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < ${count})
         INSERT INTO ${table} SELECT i, 'row ' || i || char(8232) || char(0) || 'end', i * 0.5, NULL,
           CAST(printf('%04x', i) AS BLOB), 9007199254740993 + i FROM seq`,
      );
      const rows = await adapter.query(`SELECT n, t, r, z, b, big, n AS dup, t AS dup FROM ${table} ORDER BY n`);
      const hex = (i: number) => Uint8Array.from(i.toString(16).padStart(4, "0"), (digit) => digit.charCodeAt(0));
      const expected = Array.from({ length: count }, (_, index) => {
        const i = index + 1;
        const text = `row ${i}\u2028\u0000end`;
        return { n: i, t: text, r: i * 0.5, z: null, b: hex(i), big: Number(9007199254740993n + BigInt(i)), dup: text };
      });
      expectEqual(rows.length, count, "row count");
      expectEqual(rows, expected, "every row");
    },
  },
  {
    name: "long values arrive intact: every code point, a large blob",
    async run({ adapter, scratchTable }) {
      const table = scratchTable("long");
      await adapter.exec(`CREATE TABLE ${table} (id INTEGER PRIMARY KEY, v)`);
      // Every code point but the surrogates, NUL and U+2028 among them, as UTF-16 code units.
      const units = new Uint16Array(0x10000 - 0x800 + 0x100000 * 2);
      let length = 0;
      for (let code = 0; code <= 0x10ffff; code += 1) {
        if (code < 0xd800 || (code > 0xdfff && code < 0x10000)) units[length++] = code;
        else if (code >= 0x10000) {
          units[length++] = 0xd800 + ((code - 0x10000) >> 10);
          units[length++] = 0xdc00 + ((code - 0x10000) & 0x3ff);
        }
      }
      let everyCodePoint = "";
      for (let start = 0; start < length; start += 8192) {
        everyCodePoint += String.fromCharCode(...units.subarray(start, Math.min(start + 8192, length)));
      }
      const blob = new Uint8Array(1_500_000);
      for (let index = 0; index < blob.length; index += 1) blob[index] = (index * 31 + (index >> 8)) % 256;
      const values: [string, SqlParam][] = [
        ["a text of every code point (4.4 MB as UTF-8)", everyCodePoint],
        ["a 1.5 MB blob", blob],
      ];
      for (const [what, value] of values) {
        await adapter.exec(`DELETE FROM ${table}`);
        await adapter.exec(`INSERT INTO ${table} (id, v) VALUES (1, ?)`, [value]);
        // length() of a text stops at its first NUL; the bytes are what is stored.
        const [row] = await adapter.query(`SELECT v, length(CAST(v AS BLOB)) AS size FROM ${table}`);
        const bytes = value instanceof Uint8Array ? value : new TextEncoder().encode(value as string);
        expectEqual(row?.["size"], bytes.length, `${what}: stored size`);
        expectTrue(sameValue(row?.["v"], value), `${what}: the value read back differs`);
      }
    },
  },
];

function withTimeout<T>(promise: Promise<T>, ms: number, name: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new ContractFailure(`${name}: no answer within ${ms} ms`)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (failure: unknown) => {
        clearTimeout(timer);
        reject(failure instanceof Error ? failure : new Error(String(failure)));
      },
    );
  });
}

let runCounter = 0;

/** Runs one case with its own scratch tables, dropped afterwards. Rejects when the case fails. */
export async function runContractCase(
  contractCase: ContractCase,
  adapter: DatabaseAdapter,
  options: ContractOptions,
): Promise<void> {
  runCounter += 1;
  const prefix = `contract_${Date.now().toString(36)}_${runCounter}`;
  const tables: string[] = [];
  const context: ContractContext = {
    ...options,
    adapter,
    scratchTable(label) {
      const name = `${prefix}_${label}`;
      tables.push(name);
      return name;
    },
  };
  try {
    await withTimeout(contractCase.run(context), options.caseTimeoutMs ?? 10_000, contractCase.name);
  } finally {
    for (const table of tables) await adapter.exec(`DROP TABLE IF EXISTS ${table}`).catch(() => undefined);
  }
}

/** Runs every case in order against one adapter; never rejects. */
export async function runAdapterContract(adapter: DatabaseAdapter, options: ContractOptions): Promise<ContractResult[]> {
  const results: ContractResult[] = [];
  for (const contractCase of adapterContractCases) {
    try {
      await runContractCase(contractCase, adapter, options);
      results.push({ name: contractCase.name, ok: true, message: "" });
    } catch (failure) {
      results.push({ name: contractCase.name, ok: false, message: failure instanceof Error ? failure.message : String(failure) });
    }
  }
  return results;
}
