import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { adapterContractCases, runContractCase } from "../../tests/support/adapterContract";
import { createFakeShell, type FakeShell, type FakeWebshell } from "../../tests/support/fakeShell";
import { dbChangedEvent, openDesktopDatabase, type DesktopBridge } from "./desktopAdapter";
import { decodeBridgeTable } from "./desktopValues";
import type { DatabaseAdapter } from "./types";

const directory = mkdtempSync(join(tmpdir(), "orbalune-desktop-adapter-"));
let fileCounter = 0;
const shells: FakeShell[] = [];

function newShell(): FakeShell {
  fileCounter += 1;
  const shell = createFakeShell(join(directory, `db-${fileCounter}.sqlite3`));
  shells.push(shell);
  return shell;
}

/** What the page's bridge module does with `window.__webshell`, for a second window in one process. */
function bridgeOf(webshell: FakeWebshell): DesktopBridge {
  return {
    invoke: (command, args) => webshell.invoke(command, args),
    listen: (event, handler) => webshell.listen(event, handler),
    emit: async (event, payload) => {
      await webshell.invoke("plugin:event|emit", { event, payload });
    },
  };
}

const settle = () => new Promise((resume) => setTimeout(resume, 10));

afterAll(() => {
  for (const shell of shells) shell.close();
  rmSync(directory, { recursive: true, force: true });
});

describe("desktop adapter contract through window.__webshell", () => {
  let adapter: DatabaseAdapter;
  beforeAll(async () => {
    const shell = newShell();
    (globalThis as { window?: unknown }).window = { __webshell: shell.window("main") };
    adapter = await openDesktopDatabase();
  });
  afterAll(() => {
    delete (globalThis as { window?: unknown }).window;
  });
  for (const contractCase of adapterContractCases) {
    it(contractCase.name, () => runContractCase(contractCase, adapter, { failureStyle: "text", caseTimeoutMs: 60_000 }), 60_000);
  }
});

describe("desktop adapter on the shell", () => {
  let shell: FakeShell;
  let main: DatabaseAdapter;
  let note: DatabaseAdapter;
  beforeAll(async () => {
    shell = newShell();
    main = await openDesktopDatabase(bridgeOf(shell.window("main")));
    note = await openDesktopDatabase(bridgeOf(shell.window("note-1")));
    await main.exec("CREATE TABLE tasks (id TEXT PRIMARY KEY, title TEXT)");
    await main.exec("CREATE TABLE outbox (id TEXT)");
  });
  beforeEach(async () => {
    await settle();
    shell.calls.length = 0;
  });

  it("wraps a transaction in BEGIN IMMEDIATE and COMMIT, or ROLLBACK on failure", async () => {
    await main.transaction(async (view) => {
      await view.exec("INSERT INTO tasks (id, title) VALUES (?, ?)", ["t1", "one"]);
    });
    await main
      .transaction(async (view) => {
        await view.exec("INSERT INTO tasks (id, title) VALUES (?, ?)", ["t2", "two"]);
        throw new Error("stop");
      })
      .catch(() => undefined);
    const statements = shell.calls.filter((call) => call.command === "db_exec").map((call) => (call.args as { sql: string }).sql);
    expect(statements).toEqual([
      "BEGIN IMMEDIATE",
      "INSERT INTO tasks (id, title) VALUES (?, ?)",
      "COMMIT",
      "BEGIN IMMEDIATE",
      "INSERT INTO tasks (id, title) VALUES (?, ?)",
      "ROLLBACK",
    ]);
    expect(await note.query("SELECT id FROM tasks")).toEqual([{ id: "t1" }]);
  });

  it("reports the failure that ended a transaction, not the ROLLBACK that finds none open", async () => {
    const failure = main.transaction(async (view) => {
      await view.exec("INSERT INTO tasks (id, title) VALUES (?, ?)", ["ended", "ended early"]);
      // Ends the transaction underneath the caller, as a failed COMMIT or a second writer can.
      await view.exec("COMMIT");
      throw new Error("the write failed");
    });
    await expect(failure).rejects.toThrow("the write failed");
    expect(await main.query("SELECT id FROM tasks WHERE id = 'ended'")).toEqual([{ id: "ended" }]);
  });

  it("tells other windows what it wrote and ignores its own event", async () => {
    const seenByMain: string[][] = [];
    const seenByNote: string[][] = [];
    const stopMain = main.onChange((tables) => seenByMain.push([...tables]));
    const stopNote = note.onChange((tables) => seenByNote.push([...tables]));
    await main.transaction(async (view) => {
      await view.exec("INSERT INTO tasks (id, title) VALUES ('t3', 'three')");
      await view.exec("INSERT INTO outbox (id) VALUES ('c1')");
      await view.exec("UPDATE tasks SET title = 'x' WHERE id = 't3'");
    });
    expect(seenByMain).toEqual([["tasks", "outbox"]]);
    await settle();
    expect(seenByMain).toEqual([["tasks", "outbox"]]);
    expect(seenByNote).toEqual([["tasks", "outbox"]]);
    const emitted = shell.calls.filter((call) => call.command === "plugin:event|emit");
    expect(emitted).toHaveLength(1);
    expect(emitted[0]?.args).toMatchObject({ event: dbChangedEvent, payload: { tables: ["tasks", "outbox"] } });
    stopMain();
    stopNote();
  });

  it("keeps a committed write and the other listeners when one listener throws", async () => {
    const reported = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const seen: string[][] = [];
    const stopFaulty = main.onChange(() => {
      throw new Error("faulty listener");
    });
    const stop = main.onChange((tables) => seen.push([...tables]));
    await main.exec("INSERT INTO tasks (id, title) VALUES ('t9', 'nine')");
    expect(seen).toEqual([["tasks"]]);
    expect(reported).toHaveBeenCalledWith(new Error("faulty listener"));
    stopFaulty();
    stop();
    reported.mockRestore();
  });

  it("ignores events of the wrong shape whole, even when some of their table names are text", async () => {
    const seen: string[][] = [];
    const stop = note.onChange((tables) => seen.push([...tables]));
    const sender = bridgeOf(shell.window("other"));
    for (const payload of [
      null,
      "tasks",
      { origin: 5, tables: ["tasks"] },
      { origin: "x", tables: "tasks" },
      { tables: [] },
      { origin: "another window", tables: ["tasks", 7, null, "notes"] },
    ]) {
      await sender.emit(dbChangedEvent, payload);
    }
    await sender.emit(dbChangedEvent, { origin: "another window", tables: ["events"] });
    await settle();
    expect(seen).toEqual([["events"]]);
    stop();
  });

  it("names the written rows to other windows, and trusts no event whose rows are of the wrong shape", async () => {
    const seen: [string[], [string, string[]][]][] = [];
    const stop = note.onChange((tables, rows) => seen.push([[...tables], [...rows].map(([table, ids]) => [table, [...ids]])]));
    await main.transaction(async (view) => {
      await view.exec("INSERT INTO tasks (id, title) VALUES ('r1', 'one')", [], ["r1"]);
      await view.exec("INSERT INTO outbox (id) VALUES ('c9')");
    });
    await settle();
    expect(seen).toEqual([[["tasks", "outbox"], [["tasks", ["r1"]]]]]);
    const sender = bridgeOf(shell.window("other"));
    for (const rows of [["r1"], { tasks: "r1" }, { tasks: [1] }, { notes: ["n1"] }, null]) {
      await sender.emit(dbChangedEvent, { origin: "another window", tables: ["tasks"], rows });
    }
    await settle();
    expect(seen).toHaveLength(1);
    stop();
  });

  it("sends blobs as Base64 and booleans as they are", async () => {
    await main.query("SELECT ? AS b, ? AS flag", [new Uint8Array([0, 1]), true]);
    expect(shell.calls.at(-1)?.args).toEqual({
      sql: "SELECT ? AS b, ? AS flag",
      params: [{ $blob: "AAE=" }, true],
      rows: "arrays",
    });
  });

  it("sends reads without waiting for earlier answers, which the shell gives in order, and nothing while a transaction is open", async () => {
    const sent: string[] = [];
    const answers: ((value: unknown) => void)[] = [];
    const held: DesktopBridge = {
      invoke: (_command, args) => {
        sent.push((args as { sql: string }).sql);
        return new Promise((resolve) => answers.push(resolve));
      },
      listen: async () => () => undefined,
      emit: async () => undefined,
    };
    const adapter = await openDesktopDatabase(held);
    const answer = (index: number, value: string) => answers[index]!({ columns: ["v"], rows: [[value]] });

    const first = adapter.query("SELECT 'first'");
    const second = adapter.query("SELECT 'second'");
    const written = adapter.transaction(async (view) => view.query("SELECT 'inside'"));
    await settle();
    expect(sent).toEqual(["SELECT 'first'", "SELECT 'second'", "BEGIN IMMEDIATE"]);
    answer(0, "one");
    answer(1, "two");
    expect(await Promise.all([first, second])).toEqual([[{ v: "one" }], [{ v: "two" }]]);
    answers[2]!(null);
    await settle();
    answer(3, "in");
    await settle();
    expect(sent.slice(3)).toEqual(["SELECT 'inside'", "COMMIT"]);
    answers[4]!(null);
    expect(await written).toEqual([{ v: "in" }]);
  });

  it("checks the schema while the change listener is set up, and opens once both are done", async () => {
    const sent: string[] = [];
    let listenerSet = (): void => {};
    const bridge: DesktopBridge = {
      invoke: async (_command, args) => {
        sent.push((args as { sql: string }).sql);
        return { columns: ["user_version"], rows: [[3]] };
      },
      listen: () => new Promise((resolve) => (listenerSet = () => resolve(() => undefined))),
      emit: async () => undefined,
    };
    let isOpen = false;
    const opening = openDesktopDatabase(bridge, async (adapter) => void (await adapter.query("PRAGMA user_version"))).then(() => {
      isOpen = true;
    });
    await settle();
    expect([sent, isOpen]).toEqual([["PRAGMA user_version"], false]);
    listenerSet();
    await opening;
    expect(isOpen).toBe(true);

    const failing = openDesktopDatabase(bridgeOf(newShell().window("main")), async () => {
      throw new Error("no such table: tasks");
    });
    await expect(failing).rejects.toThrow("no such table: tasks");
  });

  it("fails to open when the shell refuses the event listener", async () => {
    const refusing = newShell();
    refusing.refuseListen("Command plugin:event|listen not allowed by ACL");
    await expect(openDesktopDatabase(bridgeOf(refusing.window("main")))).rejects.toBe(
      "Command plugin:event|listen not allowed by ACL",
    );
  });
});

describe("row decoder", () => {
  it.each([
    ["text", "a", "a"],
    ["number", 1.5, 1.5],
    ["blob", { $blob: "AAE=" }, new Uint8Array([0, 1])],
    ["empty blob", { $blob: "" }, new Uint8Array(0)],
    ["blob with other keys", { $blob: "AA==", extra: 1 }, new Uint8Array([0])],
    ["undecodable blob", { $blob: "!!" }, null],
    ["true", true, null],
    ["array", [1], null],
    ["other object", { blob: "AA==" }, null],
    ["null", null, null],
  ])("decodes %s", (_, value, expected) => {
    expect(decodeBridgeTable({ columns: ["v"], rows: [[value]] })).toEqual([{ v: expected }]);
  });

  it("gives each row the columns in the order named", () => {
    const rows = decodeBridgeTable({ columns: ["b", "a"], rows: [["x", 1], [null, 2]] });
    expect(rows).toEqual([{ b: "x", a: 1 }, { b: null, a: 2 }]);
    expect(Object.keys(rows[0]!)).toEqual(["b", "a"]);
  });

  it.each([
    ["nothing", null],
    ["a list of row objects", [{ v: 1 }]],
    ["names that are not text", { columns: [1], rows: [] }],
    ["a row that is not a list", { columns: ["v"], rows: [{ v: 1 }] }],
    ["a row of the wrong length", { columns: ["v", "w"], rows: [[1]] }],
  ])("rejects %s", (_, answer) => {
    expect(() => decodeBridgeTable(answer)).toThrow();
  });
});
