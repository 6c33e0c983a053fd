// Stands in for the crash-report and analytics services in tests: every connection the service
// accepts and every request under the two recorder paths is kept, with its headers and its body
// decoded (gzip and Base64 forms included), so a test can look for text that must never leave.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Socket } from "node:net";
import { gunzipSync } from "node:zlib";
import { MAX_BODY_BYTES, sendError, sendJson } from "../http/respond.js";

export const recorderPrefixes = ["/ingest/", "/analytics/"] as const;

export interface RecordedRequest {
  at: number;
  connectionId: number;
  method: string;
  /** The request target with its query. */
  url: string;
  headers: Record<string, string | string[] | undefined>;
  /** The body after every decoding the recorder knows. */
  body: string;
}

export interface RecordedConnection {
  id: number;
  at: number;
  /** Request paths carried, in order; empty for a connection that sent nothing. */
  paths: string[];
}

function gunzipIfCompressed(bytes: Buffer): Buffer {
  if (bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b) {
    try {
      return gunzipSync(bytes);
    } catch {
      return bytes;
    }
  }
  return bytes;
}

/** Undoes the encodings clients use for event batches: gzip, and form data carrying Base64. */
export function decodeBody(bytes: Buffer): string {
  const text = gunzipIfCompressed(bytes).toString("utf8");
  const form = /^data=([^&]*)/.exec(text);
  if (form === null) return text;
  const value = decodeURIComponent(form[1]!.replace(/\+/g, " "));
  const decoded = gunzipIfCompressed(Buffer.from(value, "base64")).toString("utf8");
  return `${text}\n${decoded}`;
}

export class TelemetryRecorder {
  private readonly connectionIds = new WeakMap<Socket, RecordedConnection>();
  private readonly recordedConnections: RecordedConnection[] = [];
  private readonly recordedRequests: RecordedRequest[] = [];

  constructor(private readonly now: () => number) {}

  onConnection(socket: Socket): void {
    const record: RecordedConnection = { id: this.recordedConnections.length + 1, at: this.now(), paths: [] };
    this.recordedConnections.push(record);
    this.connectionIds.set(socket, record);
  }

  noteRequest(request: IncomingMessage): void {
    this.connectionIds.get(request.socket)?.paths.push(new URL(request.url ?? "/", "http://service.invalid").pathname);
  }

  handles(request: IncomingMessage): boolean {
    const path = new URL(request.url ?? "/", "http://service.invalid").pathname;
    return recorderPrefixes.some((prefix) => path.startsWith(prefix));
  }

  async record(request: IncomingMessage, response: ServerResponse, allowedOrigins: ReadonlySet<string>): Promise<void> {
    const parts: Buffer[] = [];
    let size = 0;
    for await (const part of request) {
      size += (part as Buffer).length;
      if (size > MAX_BODY_BYTES) return sendError(response, 413, "Request body too large");
      parts.push(part as Buffer);
    }
    this.recordedRequests.push({
      at: this.now(),
      connectionId: this.connectionIds.get(request.socket)?.id ?? 0,
      method: request.method ?? "",
      url: request.url ?? "",
      headers: { ...request.headers },
      body: decodeBody(Buffer.concat(parts)),
    });
    const origin = request.headers.origin;
    if (origin !== undefined && allowedOrigins.has(origin)) {
      response.setHeader("access-control-allow-origin", origin);
      response.setHeader("access-control-allow-methods", "GET, POST");
      response.setHeader("access-control-allow-headers", "content-type");
    }
    sendJson(response, 200, { status: 1 });
  }

  requests(): RecordedRequest[] {
    return [...this.recordedRequests];
  }

  connections(): RecordedConnection[] {
    return this.recordedConnections.map((record) => ({ ...record, paths: [...record.paths] }));
  }

  clear(): void {
    this.recordedRequests.length = 0;
    this.recordedConnections.length = 0;
  }
}
