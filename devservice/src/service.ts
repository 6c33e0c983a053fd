// Puts the stores, the HTTP API, the sync hub and (for tests) the control API together.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { Sessions, type Client } from "./auth/sessions.js";
import { buildExportArchive } from "./exports/archive.js";
import { createApi } from "./http/api.js";
import { createWebAppHandler } from "./http/webApp.js";
import { AccountStore } from "./store/accounts.js";
import { openDatabase, type Db } from "./store/database.js";
import { ExportStore } from "./store/exportStore.js";
import { NoteStore } from "./store/noteStore.js";
import { SyncStore } from "./store/syncStore.js";
import { SyncHub } from "./sync/hub.js";
import { NoteHub } from "./sync/noteHub.js";
import { startControlServer } from "./testing/control.js";
import { Faults } from "./testing/faults.js";
import { Observer } from "./testing/observer.js";
import { TelemetryRecorder } from "./testing/telemetryRecorder.js";

export interface ServiceOptions {
  host: string;
  port: number;
  /** A file path, or ":memory:" to keep nothing after the process ends. */
  dataPath: string;
  webAppUrl: string;
  /** A web build to serve at `webAppUrl` (an http: address on this machine); none when absent. */
  webAppDir?: string;
  allowedOrigins: readonly string[];
  providers: readonly string[];
  /** Turns on the control API, the observations and the faults. */
  testMode: boolean;
  /** Port of the control API (loopback only); 0 picks a free one. */
  controlPort: number;
  /** Print each sign-in link on the console, in place of sending e-mail. */
  printSignInLinks: boolean;
  /** Log each request line (method and path, never a query or body). */
  logRequests: boolean;
  accessTtlMs: number;
  refreshTtlMs: number;
  signInTokenTtlMs: number;
  exportDelayMs: number;
  exportTtlMs: number;
  now?: () => number;
  write?: (line: string) => void;
}

export const DEFAULT_OPTIONS: ServiceOptions = {
  host: "127.0.0.1",
  port: 3010,
  dataPath: ":memory:",
  webAppUrl: "http://127.0.0.1:5180",
  allowedOrigins: ["http://127.0.0.1:5180", "http://localhost:5180", "app://localhost"],
  providers: ["google", "apple"],
  testMode: false,
  controlPort: 3011,
  printSignInLinks: true,
  logRequests: true,
  accessTtlMs: 15 * 60 * 1000,
  refreshTtlMs: 60 * 24 * 60 * 60 * 1000,
  signInTokenTtlMs: 15 * 60 * 1000,
  exportDelayMs: 1500,
  exportTtlMs: 24 * 60 * 60 * 1000,
};

export interface SignInLinkRecord {
  email: string;
  link: string;
  token: string;
  client: Client;
}

const DELETION_SWEEP_MS = 60 * 1000;

export class DevService {
  readonly db: Db;
  readonly accounts: AccountStore;
  readonly sync: SyncStore;
  readonly notes: NoteStore;
  readonly exports: ExportStore;
  readonly faults = new Faults();
  readonly observer: Observer;
  readonly hub: SyncHub;
  readonly sessions: Sessions;
  /** Present only in test mode. */
  readonly recorder: TelemetryRecorder | undefined;
  private readonly server: Server;
  private controlServer: Server | undefined;
  private webAppServer: Server | undefined;
  private readonly lastLinks = new Map<string, SignInLinkRecord>();
  private readonly timers = new Set<NodeJS.Timeout>();
  private clockOffset = 0;
  private readonly write: (line: string) => void;

  constructor(readonly options: ServiceOptions) {
    this.write = options.write ?? ((line) => console.log(line));
    const now = () => (options.now ?? Date.now)() + this.clockOffset;
    this.now = now;
    this.db = openDatabase(options.dataPath);
    this.accounts = new AccountStore(this.db);
    this.sync = new SyncStore(this.db);
    this.notes = new NoteStore(this.db);
    this.exports = new ExportStore(this.db);
    this.observer = new Observer(options.testMode, now, (line) => this.write(`warning: ${line}`));
    const log = options.logRequests ? (line: string) => this.write(line) : () => {};
    this.hub = new SyncHub({
      accounts: this.accounts, sync: this.sync, notes: new NoteHub(this.notes), faults: this.faults, observer: this.observer, now, log,
    });
    this.sessions = new Sessions(this.accounts, this.faults, options, now);
    const api = createApi({
      sessions: this.sessions,
      accounts: this.accounts,
      exports: this.exports,
      hub: this.hub,
      allowedOrigins: new Set(options.allowedOrigins),
      providers: options.providers,
      webAppUrl: options.webAppUrl,
      refreshTtlMs: options.refreshTtlMs,
      now,
      cannedAnswer: options.testMode ? (method, path) => this.faults.answers.take(method, path) : undefined,
      onSignInLink: (email, link, token, client) => {
        if (options.testMode) this.lastLinks.set(email, { email, link, token, client });
        // The console stands in for a mail box on a developer's machine; the link gets a line of
        // its own so that it is easy to copy.
        if (options.printSignInLinks) {
          this.write(`sign-in link for ${email} (open this link in a browser on this machine):`);
          this.write(link);
        }
      },
      requestExport: (userId) => this.requestExport(userId),
      log,
    });
    this.recorder = options.testMode ? new TelemetryRecorder(now) : undefined;
    const recorder = this.recorder;
    const allowedOrigins = new Set(options.allowedOrigins);
    this.server = createServer((request, response) => {
      recorder?.noteRequest(request);
      if (recorder?.handles(request)) void recorder.record(request, response, allowedOrigins);
      else void api(request, response);
    });
    if (recorder) this.server.on("connection", (socket) => recorder.onConnection(socket));
    this.server.on("upgrade", (request, socket, head) => this.hub.handleUpgrade(request, socket, head));
    this.server.on("clientError", (_error, socket) => socket.destroy());
  }

  readonly now: () => number;

  get port(): number {
    return (this.server.address() as AddressInfo).port;
  }

  get url(): string {
    return `http://${this.options.host}:${this.port}`;
  }

  /** Where the web build is served, when it is. */
  get webAppServedAt(): string | undefined {
    if (!this.webAppServer) return undefined;
    const url = new URL(this.options.webAppUrl);
    url.port = String((this.webAppServer.address() as AddressInfo).port);
    return url.href;
  }

  get controlUrl(): string | undefined {
    if (!this.controlServer) return undefined;
    return `http://127.0.0.1:${(this.controlServer.address() as AddressInfo).port}`;
  }

  async start(): Promise<void> {
    const webApp = this.options.webAppDir === undefined ? undefined : webAppListener(this.options.webAppUrl, this.options.webAppDir);
    await listen(this.server, this.options.port, this.options.host);
    if (webApp) {
      const server = createServer(webApp.handler);
      server.on("clientError", (_error, socket) => socket.destroy());
      try {
        await listen(server, webApp.port, webApp.host);
      } catch (error) {
        await new Promise<void>((resolve) => this.server.close(() => resolve()));
        throw new Error(`cannot serve the web app at ${this.options.webAppUrl}: ${error instanceof Error ? error.message : String(error)}`);
      }
      this.webAppServer = server;
    }
    if (this.options.testMode) this.controlServer = await startControlServer(this, "127.0.0.1", this.options.controlPort);
    this.sweepDeletions();
    const sweep = setInterval(() => this.sweepDeletions(), DELETION_SWEEP_MS);
    sweep.unref();
    this.timers.add(sweep);
    for (const pending of this.exports.pendingIds()) this.finishExportLater(pending.id, pending.userId);
  }

  async close(): Promise<void> {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    this.hub.closeAll();
    const closing = [this.server, this.controlServer, this.webAppServer].filter((server): server is Server => server !== undefined);
    await Promise.all(closing.map((server) => new Promise<void>((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    })));
    this.db.close();
  }

  lastSignInLink(email: string): SignInLinkRecord | undefined {
    return this.lastLinks.get(email.trim().toLowerCase());
  }

  revokeDevice(deviceId: string): void {
    this.accounts.revokeDevice(deviceId, this.now());
    this.hub.revokeDevice(deviceId);
  }

  /** Deletes every account whose scheduled deletion time has come; gives how many. */
  sweepDeletions(): number {
    const due = this.accounts.usersDueForDeletion(this.now());
    for (const userId of due) {
      this.hub.closeUser(userId, 4003, "account deleted");
      this.accounts.deleteUser(userId);
    }
    this.accounts.pruneExpiredAccessTokens(this.now());
    return due.length;
  }

  /** Moves the service's clock forward, for tests of expiry and scheduled deletion. */
  advanceClock(milliseconds: number): void {
    this.clockOffset += milliseconds;
  }

  private requestExport(userId: string) {
    const entry = this.exports.create(userId, this.now());
    this.finishExportLater(entry.id, userId);
    return entry;
  }

  private finishExportLater(id: string, userId: string): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (!this.accounts.userById(userId)) return;
      const now = this.now();
      const archive = buildExportArchive({ accounts: this.accounts, sync: this.sync, notes: this.notes }, userId, now);
      this.exports.complete(id, archive, now + this.options.exportTtlMs);
    }, this.options.exportDelayMs);
    this.timers.add(timer);
  }
}

function listen(server: Server, port: number, host: string): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve();
    });
  });
}

/** Where and what to serve for the web build; the address must be plain HTTP on this machine. */
function webAppListener(webAppUrl: string, directory: string) {
  const url = new URL(webAppUrl);
  const host = url.hostname.replace(/^\[(.*)\]$/, "$1");
  if (url.protocol !== "http:") throw new Error(`the web app can only be served at an http: address, not ${webAppUrl}`);
  if (!["127.0.0.1", "localhost", "::1"].includes(host)) throw new Error(`the web app is only served on this machine, not at ${webAppUrl}`);
  return { host, port: url.port === "" ? 80 : Number(url.port), handler: createWebAppHandler(directory) };
}

export async function startService(overrides: Partial<ServiceOptions> = {}): Promise<DevService> {
  const service = new DevService({ ...DEFAULT_OPTIONS, ...overrides });
  await service.start();
  return service;
}
