// Records what each connection received and every protocol rule a client broke.
export interface ReceivedMessage {
  at: number;
  kind: "text" | "binary";
  /** The parsed JSON of a text message, or undefined when it was not JSON. */
  json?: unknown;
  /** Raw text of a text message that was not JSON. */
  text?: string;
  /** Base64 of a binary message. */
  base64?: string;
}

export interface SentMessage {
  at: number;
  kind: "text" | "binary";
  json?: unknown;
  base64?: string;
}

export interface Violation {
  at: number;
  connectionId: number;
  rule: string;
  detail: string;
}

export interface ConnectionRecord {
  id: number;
  userId: string;
  deviceId: string;
  openedAt: number;
  closedAt: number | null;
  received: ReceivedMessage[];
  sent: SentMessage[];
}

export const RULES = {
  schemaVersion: "hello with schemaVersion 1",
  pushBeforeWelcome: "no push before an accepted welcome",
  pushInFlight: "one push in flight",
  pushSize: "at most 500 changes per push unless it is one batch",
  batchSplit: "batches never split",
  framePayload: "note frame payloads of at most 32768 bytes",
  invalidMessage: "messages are valid",
} as const;

export class Observer {
  private readonly records = new Map<number, ConnectionRecord>();
  private violationList: Violation[] = [];

  constructor(
    private readonly recording: boolean,
    private readonly now: () => number,
    private readonly warn: (line: string) => void,
  ) {}

  opened(id: number, userId: string, deviceId: string): void {
    if (!this.recording) return;
    this.records.set(id, { id, userId, deviceId, openedAt: this.now(), closedAt: null, received: [], sent: [] });
  }

  closed(id: number): void {
    const record = this.records.get(id);
    if (record) record.closedAt = this.now();
  }

  receivedText(id: number, text: string, json: unknown | undefined): void {
    const record = this.records.get(id);
    if (!record) return;
    record.received.push(json === undefined ? { at: this.now(), kind: "text", text } : { at: this.now(), kind: "text", json });
  }

  receivedBinary(id: number, bytes: Uint8Array): void {
    this.records.get(id)?.received.push({ at: this.now(), kind: "binary", base64: Buffer.from(bytes).toString("base64") });
  }

  sentJson(id: number, message: unknown): void {
    this.records.get(id)?.sent.push({ at: this.now(), kind: "text", json: message });
  }

  sentBinary(id: number, bytes: Uint8Array): void {
    this.records.get(id)?.sent.push({ at: this.now(), kind: "binary", base64: Buffer.from(bytes).toString("base64") });
  }

  violation(connectionId: number, rule: string, detail: string): void {
    if (this.recording) this.violationList.push({ at: this.now(), connectionId, rule, detail });
    else this.warn(`connection ${connectionId} broke "${rule}": ${detail}`);
  }

  connection(id: number): ConnectionRecord | undefined {
    return this.records.get(id);
  }

  connections(): ConnectionRecord[] {
    return [...this.records.values()];
  }

  violations(): Violation[] {
    return [...this.violationList];
  }

  clear(): void {
    this.records.forEach((record, id) => {
      if (record.closedAt !== null) this.records.delete(id);
      else {
        record.received = [];
        record.sent = [];
      }
    });
    this.violationList = [];
  }
}
