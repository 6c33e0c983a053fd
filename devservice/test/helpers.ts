// Test fixtures: an in-memory service on free ports, a plain HTTP caller, and a small scripted
// sync client that speaks the socket protocol by hand.
import { randomUUID } from "node:crypto";
import WebSocket from "ws";
import { startService, type DevService, type ServiceOptions } from "../src/service.js";
import type { Change } from "../src/wire/messages.js";

export async function startTestService(overrides: Partial<ServiceOptions> = {}): Promise<DevService> {
  return startService({
    dataPath: ":memory:", port: 0, controlPort: 0, testMode: true, printSignInLinks: false, logRequests: false,
    exportDelayMs: 20, write: () => {}, ...overrides,
  });
}

export interface HttpResult {
  status: number;
  headers: Headers;
  json: any;
  bytes: Uint8Array;
}

export async function call(
  base: string, method: string, path: string,
  options: { body?: unknown; rawBody?: string; token?: string; headers?: Record<string, string> } = {},
): Promise<HttpResult> {
  const headers: Record<string, string> = { ...options.headers };
  if (options.body !== undefined) headers["content-type"] = "application/json";
  if (options.token) headers.authorization = `Bearer ${options.token}`;
  const response = await fetch(`${base}${path}`, {
    method, headers, redirect: "manual",
    body: options.rawBody ?? (options.body === undefined ? undefined : JSON.stringify(options.body)),
  });
  const bytes = new Uint8Array(await response.arrayBuffer());
  let json: unknown;
  try {
    json = JSON.parse(Buffer.from(bytes).toString("utf8"));
  } catch {
    json = undefined;
  }
  return { status: response.status, headers: response.headers, json, bytes };
}

export interface Session {
  userId: string;
  deviceId: string;
  accessToken: string;
  accessExpiresAt: number;
  refreshToken?: string;
}

/** Signs in through an e-mail link read from the service, as end-to-end tests do. */
export async function signIn(
  service: DevService, email: string,
  device: { deviceId?: string; platform?: string; cookie?: boolean } = {},
): Promise<Session & { cookie?: string }> {
  const requested = await call(service.url, "POST", "/auth/magic-link", { body: { email, client: device.platform === "web" ? "web" : "desktop" } });
  if (requested.status !== 204) throw new Error(`magic link: ${requested.status}`);
  const link = service.lastSignInLink(email);
  if (!link) throw new Error("no link");
  const verified = await call(service.url, "POST", "/auth/verify", {
    body: {
      token: link.token, deviceId: device.deviceId ?? randomUUID(), deviceName: "Test device",
      platform: device.platform ?? "desktop", ...(device.cookie ? { session: "cookie" } : {}),
    },
  });
  if (verified.status !== 200) throw new Error(`verify: ${verified.status}`);
  const setCookie = verified.headers.get("set-cookie");
  const cookie = setCookie ? setCookie.split(";")[0] : undefined;
  return { ...(verified.json as Session), ...(cookie ? { cookie } : {}) };
}

export type Received = { kind: "json"; value: any } | { kind: "binary"; bytes: Uint8Array } | { kind: "text"; text: string };

function receivedOf(bytes: Uint8Array, isBinary: boolean): Received {
  if (isBinary) return { kind: "binary", bytes };
  const text = Buffer.from(bytes).toString("utf8");
  try {
    return { kind: "json", value: JSON.parse(text) };
  } catch {
    return { kind: "text", text };
  }
}

/** A sync client written for tests: sends what it is told and queues what it receives. */
export class ScriptedClient {
  readonly received: Received[] = [];
  private waiters: (() => void)[] = [];
  closeCode: number | undefined;
  private readonly closedPromise: Promise<void>;

  private constructor(readonly socket: WebSocket) {
    socket.on("message", (data, isBinary) => {
      const bytes = new Uint8Array(data as Buffer);
      this.received.push(receivedOf(bytes, isBinary));
      this.notify();
    });
    this.closedPromise = new Promise((resolve) => socket.on("close", (code) => {
      this.closeCode = code;
      this.notify();
      resolve();
    }));
  }

  static async connect(service: DevService, accessToken: string): Promise<ScriptedClient> {
    const socket = new WebSocket(`ws://127.0.0.1:${service.port}/sync?access_token=${encodeURIComponent(accessToken)}`);
    await new Promise<void>((resolve, reject) => {
      socket.once("open", () => resolve());
      socket.once("error", reject);
    });
    return new ScriptedClient(socket);
  }

  /** Connects and completes hello/welcome; gives the welcome. */
  static async welcomed(service: DevService, session: Session, lastSeq = 0): Promise<{ client: ScriptedClient; welcome: any }> {
    const client = await ScriptedClient.connect(service, session.accessToken);
    client.send({ type: "hello", deviceId: session.deviceId, lastSeq, schemaVersion: 1 });
    const welcome = await client.next((message) => message.type === "welcome");
    return { client, welcome };
  }

  private notify(): void {
    const waiters = this.waiters;
    this.waiters = [];
    for (const wake of waiters) wake();
  }

  send(message: unknown): void {
    this.socket.send(JSON.stringify(message));
  }

  sendText(text: string): void {
    this.socket.send(text);
  }

  sendBinary(bytes: Uint8Array): void {
    this.socket.send(bytes, { binary: true });
  }

  /** Removes and gives the first JSON message that matches, waiting for it if needed. */
  async next(match: (message: any) => boolean = () => true, timeoutMs = 3000): Promise<any> {
    const found = await this.take((item) => item.kind === "json" && match(item.value), timeoutMs);
    return (found as { value: unknown }).value;
  }

  async nextBinary(match: (bytes: Uint8Array) => boolean = () => true, timeoutMs = 3000): Promise<Uint8Array> {
    const found = await this.take((item) => item.kind === "binary" && match(item.bytes), timeoutMs);
    return (found as { bytes: Uint8Array }).bytes;
  }

  private async take(match: (item: Received) => boolean, timeoutMs: number): Promise<Received> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const index = this.received.findIndex(match);
      if (index >= 0) return this.received.splice(index, 1)[0]!;
      const left = deadline - Date.now();
      if (left <= 0 || this.closeCode !== undefined) throw new Error(`no matching message (closed: ${this.closeCode ?? "no"})`);
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }

  /** Waits a little and gives every JSON message that arrived meanwhile, removing them. */
  async drain(settleMs = 100): Promise<any[]> {
    await new Promise((resolve) => setTimeout(resolve, settleMs));
    const messages = this.received.filter((item) => item.kind === "json").map((item) => (item as { value: unknown }).value);
    this.received.splice(0, this.received.length, ...this.received.filter((item) => item.kind !== "json"));
    return messages;
  }

  async closed(): Promise<number | undefined> {
    await this.closedPromise;
    return this.closeCode;
  }

  close(): void {
    this.socket.close();
  }
}

let counter = 0;

export function hlc(deviceId: string, wall = Date.now(), count = counter++ % 65536): string {
  return `${wall.toString(16).padStart(12, "0")}-${count.toString(16).padStart(4, "0")}-${deviceId}`;
}

/** The changes of one local write of a new row: created_at plus the given cells, in one batch. */
export function newRowBatch(session: Session, table: Change["table"], rowId: string, cells: Record<string, string | number | null>): Change[] {
  const batchId = randomUUID();
  const all = { created_at: 1_700_000_000_000, ...cells };
  return Object.entries(all).map(([column, value]) => ({
    id: randomUUID(), table, rowId, column, value, hlc: hlc(session.deviceId), deviceId: session.deviceId, actor: session.userId, batchId,
  }));
}

export function cellChange(session: Session, table: Change["table"], rowId: string, column: string, value: string | number | null, clock = hlc(session.deviceId)): Change {
  return { id: randomUUID(), table, rowId, column, value, hlc: clock, deviceId: session.deviceId, actor: session.userId, batchId: randomUUID() };
}
