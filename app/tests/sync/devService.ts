// The local dev service as a child process in test mode: sign-in through its link hand-out, its
// control API for faults and observations, and its cells read straight from its SQLite file.
import Database from "better-sqlite3";
import { spawn, type ChildProcess } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const serviceMain = fileURLToPath(new URL("../../../devservice/dist/src/main.js", import.meta.url));

export interface SignedInDevice {
  userId: string;
  deviceId: string;
  accessToken: string;
}

export interface ServiceCell {
  table: string;
  rowId: string;
  column: string;
  value: string | number | null;
  hlc: string;
}

export interface Violation {
  at: number;
  connectionId: number;
  rule: string;
  detail: string;
}

export interface DevServiceProcess {
  url: string;
  socketUrl(token: string): string;
  control(path: string, body?: unknown): Promise<unknown>;
  inspect(path: string): Promise<unknown>;
  signIn(email: string, deviceId?: string): Promise<SignedInDevice>;
  cells(userId: string): ServiceCell[];
  noteDocumentUpdates(userId: string, noteId: string): Uint8Array[];
  violations(): Promise<Violation[]>;
  stop(): Promise<void>;
}

async function expectOk(response: Response, what: string): Promise<unknown> {
  const text = await response.text();
  if (!response.ok) throw new Error(`${what}: ${response.status} ${text}`);
  return text === "" ? undefined : JSON.parse(text);
}

export async function startDevService(): Promise<DevServiceProcess> {
  const directory = mkdtempSync(join(tmpdir(), "orbalune-devservice-"));
  const dataPath = join(directory, "service.sqlite3");
  const child: ChildProcess = spawn(
    process.execPath,
    [serviceMain, "--test", "--quiet", "--data", dataPath, "--port", "0", "--control-port", "0"],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  // A test run that dies early must not leave the service behind.
  const killChild = () => child.kill("SIGTERM");
  process.once("exit", killChild);
  let output = "";
  const addresses = await new Promise<{ url: string; controlUrl: string }>((resolve, reject) => {
    const failed = (why: string) => reject(new Error(`dev service did not start: ${why}\n${output}`));
    const timer = setTimeout(() => failed("timeout"), 20_000);
    const read = (chunk: Buffer) => {
      output += chunk.toString();
      const url = /listening on (http:\/\/[^\s]+)/.exec(output)?.[1];
      const controlUrl = /test control API on (http:\/\/[^\s]+)/.exec(output)?.[1];
      if (url !== undefined && controlUrl !== undefined) {
        clearTimeout(timer);
        resolve({ url, controlUrl });
      }
    };
    child.stdout!.on("data", read);
    child.stderr!.on("data", read);
    child.once("exit", (code) => failed(`exited with ${code}`));
  });
  const { url, controlUrl } = addresses;
  const cellsDb = new Database(dataPath, { readonly: true, fileMustExist: true });

  const control = async (path: string, body: unknown = {}) =>
    expectOk(
      await fetch(`${controlUrl}${path}`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(body),
      }),
      path,
    );
  const inspect = async (path: string) => expectOk(await fetch(`${controlUrl}${path}`), path);

  return {
    url,
    socketUrl: (token) => `${url.replace(/^http/, "ws")}/sync?access_token=${encodeURIComponent(token)}`,
    control,
    inspect,
    async signIn(email, deviceId = randomUUID()) {
      await expectOk(
        await fetch(`${url}/auth/magic-link`, {
          method: "POST",
          headers: { "content-type": "application/json" },
          body: JSON.stringify({ email, client: "desktop" }),
        }),
        "magic link",
      );
      const link = (await inspect(`/sign-in-links/last?email=${encodeURIComponent(email)}`)) as { token: string };
      const session = (await expectOk(
        await fetch(`${url}/auth/verify`, {
          method: "POST",
          headers: { "content-type": "application/json" },
          body: JSON.stringify({ token: link.token, deviceId, deviceName: "Test device", platform: "desktop" }),
        }),
        "verify",
      )) as SignedInDevice;
      return { userId: session.userId, deviceId: session.deviceId, accessToken: session.accessToken };
    },
    cells(userId) {
      const rows = cellsDb
        .prepare("SELECT tbl, row_id, col, value_json, hlc FROM cells WHERE user_id = ? ORDER BY tbl, row_id, col")
        .all(userId) as { tbl: string; row_id: string; col: string; value_json: string; hlc: string }[];
      return rows.map((row) => ({
        table: row.tbl,
        rowId: row.row_id,
        column: row.col,
        value: JSON.parse(row.value_json) as string | number | null,
        hlc: row.hlc,
      }));
    },
    noteDocumentUpdates(userId, noteId) {
      const rows = cellsDb
        .prepare("SELECT data FROM note_updates WHERE user_id = ? AND note_id = ?")
        .all(userId, noteId) as { data: Buffer }[];
      return rows.map((row) => new Uint8Array(row.data));
    },
    violations: async () => (await inspect("/violations")) as Violation[],
    async stop() {
      process.removeListener("exit", killChild);
      cellsDb.close();
      await new Promise<void>((resolve) => {
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
      });
      rmSync(directory, { recursive: true, force: true });
    },
  };
}
