// The test-control API: a small JSON API on its own loopback port, present only when the
// service was started for tests. It drives the faults and reads the observations.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { HttpError, readJsonObject, sendError, sendJson } from "../http/respond.js";
import { isSeq } from "../wire/messages.js";
import { isSyncedTable } from "../wire/tables.js";
import type { DevService } from "../service.js";
import type { RowRef } from "../wire/messages.js";
import type { Target } from "./faults.js";

type Body = Record<string, unknown>;

function text(body: Body, key: string): string {
  const value = body[key];
  if (typeof value !== "string" || value === "") throw new HttpError(400, `${key} must be non-empty text`);
  return value;
}

function optionalText(body: Body, key: string): string | undefined {
  return body[key] === undefined ? undefined : text(body, key);
}

function count(body: Body, key = "count", fallback = 1): number {
  const value = body[key] ?? fallback;
  if (typeof value !== "number" || !Number.isInteger(value) || value < 1) throw new HttpError(400, `${key} must be a positive integer`);
  return value;
}

function target(body: Body): Target | undefined {
  const value = body.target;
  if (value === undefined) return undefined;
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new HttpError(400, "target must be an object");
  const raw = value as Body;
  const result: Target = {};
  if (raw.userId !== undefined) result.userId = text(raw, "userId");
  if (raw.deviceId !== undefined) result.deviceId = text(raw, "deviceId");
  if (raw.connectionId !== undefined) {
    if (typeof raw.connectionId !== "number") throw new HttpError(400, "connectionId must be a number");
    result.connectionId = raw.connectionId;
  }
  return result;
}

function changeRule(body: Body) {
  const table = optionalText(body, "table");
  if (table !== undefined && !isSyncedTable(table)) throw new HttpError(400, "table must be a synced table");
  return { table, column: optionalText(body, "column"), rowId: optionalText(body, "rowId"), batchId: optionalText(body, "batchId") };
}

function rows(body: Body): RowRef[] {
  if (!Array.isArray(body.rows)) throw new HttpError(400, "rows must be a list");
  return body.rows.map((row: unknown) => {
    const entry = (typeof row === "object" && row !== null ? row : {}) as Body;
    const table = text(entry, "table");
    if (!isSyncedTable(table)) throw new HttpError(400, "table must be a synced table");
    return { table, rowId: text(entry, "rowId") };
  });
}

export function startControlServer(service: DevService, host: string, port: number): Promise<Server> {
  const { faults, observer, hub } = service;
  const posts: Record<string, (body: Body) => unknown> = {
    "/faults/clear": () => faults.clear(),
    "/faults/drop-changes": (body) => faults.dropChanges.add(null, count(body), target(body)),
    "/faults/changes-before-welcome": (body) => faults.changesBeforeWelcome.add(null, count(body), target(body)),
    "/faults/stale-welcome": (body) => faults.staleWelcome.add(null, count(body), target(body)),
    "/faults/reject-batches": (body) =>
      faults.rejectBatches.add({ ...changeRule(body), reason: optionalText(body, "reason") }, count(body, "count", Number.MAX_SAFE_INTEGER), target(body)),
    "/faults/adjust-acks": (body) => {
      const value = body.value;
      if (value !== null && typeof value !== "string" && typeof value !== "number") throw new HttpError(400, "value must be text, a number or null");
      faults.adjustAcks.add({ ...changeRule(body), value, hlc: optionalText(body, "hlc") }, count(body), target(body));
    },
    "/faults/stall-pushes": (body) => faults.stallPushes(target(body)),
    "/faults/release-pushes": () => {
      faults.unstallPushes();
      hub.releaseStalledPushes();
    },
    "/faults/refuse-upgrades": (body) => {
      const status = body.status ?? 503;
      if (typeof status !== "number" || status < 400 || status > 599) throw new HttpError(400, "status must be 400-599");
      faults.refuseUpgrades.add({ status }, count(body), target(body));
    },
    "/faults/refuse-verify": (body) => {
      if (body.status !== 403 && body.status !== 409) throw new HttpError(400, "status must be 403 or 409");
      faults.refuseVerify.add({ status: body.status, deviceId: optionalText(body, "deviceId") }, count(body));
    },
    "/faults/answer": (body) => {
      const method = text(body, "method").toUpperCase();
      if (!["GET", "POST", "DELETE"].includes(method)) throw new HttpError(400, "method must be GET, POST or DELETE");
      const path = text(body, "path");
      if (!path.startsWith("/")) throw new HttpError(400, "path must start with /");
      const status = body.status ?? 200;
      if (typeof status !== "number" || !Number.isInteger(status) || status < 200 || status > 599) throw new HttpError(400, "status must be 200-599");
      faults.answers.add(method, path, { status, body: body.body }, count(body));
    },
    "/actions/set-export-status": (body) => {
      const expiresAt = body.expiresAt;
      if (expiresAt !== undefined && (typeof expiresAt !== "number" || !Number.isFinite(expiresAt))) throw new HttpError(400, "expiresAt must be a number");
      if (!service.exports.setStatus(text(body, "exportId"), text(body, "status"), expiresAt)) throw new HttpError(404, "No such export");
    },
    "/actions/purge-rows": (body) => hub.purgeRows(text(body, "userId"), rows(body)),
    "/actions/revoke-device": (body) => service.revokeDevice(text(body, "deviceId")),
    "/actions/reset-epoch": (body) => ({ epoch: hub.resetEpoch(text(body, "userId"), body.keepCells === true) }),
    "/actions/truncate-head": (body) => {
      if (!isSeq(body.headSeq)) throw new HttpError(400, "headSeq must be a sequence number");
      hub.truncateHead(text(body, "userId"), body.headSeq);
    },
    "/actions/relay-unchecked": (body) => {
      if (!Array.isArray(body.changes) || !body.changes.every((entry) => typeof entry === "object" && entry !== null && !Array.isArray(entry))) {
        throw new HttpError(400, "changes must be a list of objects");
      }
      return hub.relayUnchecked(text(body, "userId"), body.changes as Body[]);
    },
    "/actions/drop-connections": (body) => {
      if (body.mode !== "clean" && body.mode !== "abrupt") throw new HttpError(400, "mode must be clean or abrupt");
      return { dropped: hub.dropConnections(target(body), body.mode) };
    },
    "/actions/send-raw": (body) => {
      const connections = hub.connectionsOf(target(body));
      if (typeof body.text === "string") for (const connection of connections) connection.sendRawText(body.text);
      else if (typeof body.base64 === "string") {
        const bytes = new Uint8Array(Buffer.from(body.base64, "base64"));
        for (const connection of connections) connection.sendBinary(bytes);
      } else throw new HttpError(400, "text or base64 is required");
      return { sent: connections.length };
    },
    "/actions/delay": (body) => {
      if (typeof body.ms !== "number" || body.ms < 0) throw new HttpError(400, "ms must be a non-negative number");
      for (const connection of hub.connectionsOf(target(body))) connection.setDelay(body.ms);
    },
    "/actions/pause": (body) => hub.connectionsOf(target(body)).forEach((connection) => connection.pause()),
    "/actions/resume": (body) => hub.connectionsOf(target(body)).forEach((connection) => connection.resume()),
    "/actions/sweep-deletions": () => ({ deleted: service.sweepDeletions() }),
    "/clock/advance": (body) => {
      if (typeof body.ms !== "number" || body.ms < 0) throw new HttpError(400, "ms must be a non-negative number");
      service.advanceClock(body.ms);
    },
    "/observations/clear": () => observer.clear(),
    "/recorder/clear": () => service.recorder?.clear(),
  };

  const gets: Record<string, (query: URLSearchParams) => unknown> = {
    "/health": () => ({ ok: true }),
    "/sign-in-links/last": (query) => {
      const link = service.lastSignInLink(query.get("email") ?? "");
      if (!link) throw new HttpError(404, "No link was made for that address");
      return link;
    },
    "/users/by-email": (query) => {
      const user = service.accounts.userByEmail((query.get("email") ?? "").trim().toLowerCase());
      if (!user) throw new HttpError(404, "No such user");
      return { userId: user.id, ...service.sync.epochAndHead(user.id), deletionAt: user.deletionAt, devices: service.accounts.allDevices(user.id) };
    },
    "/connections": () => observer.connections().map(({ received, sent, ...rest }) => ({ ...rest, received: received.length, sent: sent.length })),
    "/violations": () => observer.violations(),
    "/recorder/requests": () => service.recorder?.requests() ?? [],
    "/recorder/connections": () => service.recorder?.connections() ?? [],
  };

  async function handle(request: IncomingMessage, response: ServerResponse): Promise<void> {
    const url = new URL(request.url ?? "/", "http://control.invalid");
    try {
      const messages = /^\/connections\/(\d+)\/(received|sent)$/.exec(url.pathname);
      if (request.method === "GET" && messages) {
        const record = observer.connection(Number(messages[1]));
        if (!record) throw new HttpError(404, "No such connection");
        return sendJson(response, 200, messages[2] === "received" ? record.received : record.sent);
      }
      const get = gets[url.pathname];
      if (request.method === "GET" && get) return sendJson(response, 200, get(url.searchParams) ?? {});
      const post = posts[url.pathname];
      if (request.method === "POST" && post) return sendJson(response, 200, post(await readJsonObject(request)) ?? {});
      sendError(response, 404, "Not found");
    } catch (error) {
      if (error instanceof HttpError) return sendError(response, error.status, error.message);
      sendError(response, 500, error instanceof Error ? error.message : String(error));
    }
  }

  const server = createServer((request, response) => void handle(request, response));
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => resolve(server));
  });
}
