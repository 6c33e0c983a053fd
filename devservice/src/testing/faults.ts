// Faults that tests switch on: each names which connections it applies to and how often.
import type { CellValue, Change } from "../wire/messages.js";

/** Which connections a fault applies to; an empty target matches every connection. */
export interface Target {
  userId?: string;
  deviceId?: string;
  connectionId?: number;
}

export interface ConnectionIdentity {
  id: number;
  userId: string;
  deviceId: string;
}

export function matchesTarget(target: Target | undefined, connection: ConnectionIdentity): boolean {
  if (!target) return true;
  return (
    (target.userId === undefined || target.userId === connection.userId) &&
    (target.deviceId === undefined || target.deviceId === connection.deviceId) &&
    (target.connectionId === undefined || target.connectionId === connection.id)
  );
}

/** Matches a change; absent fields match anything. */
export interface ChangeRule {
  table?: string;
  column?: string;
  rowId?: string;
  batchId?: string;
}

export function matchesChange(rule: ChangeRule, change: Change): boolean {
  return (
    (rule.table === undefined || rule.table === change.table) &&
    (rule.column === undefined || rule.column === change.column) &&
    (rule.rowId === undefined || rule.rowId === change.rowId) &&
    (rule.batchId === undefined || rule.batchId === change.batchId)
  );
}

interface Counted<T> {
  target: Target | undefined;
  remaining: number;
  data: T;
}

class CountedFaults<T> {
  private entries: Counted<T>[] = [];

  add(data: T, count: number, target?: Target): void {
    if (!(count > 0)) throw new Error("count must be positive");
    this.entries.push({ target, remaining: count, data });
  }

  /** Uses up one occurrence of the first entry for this connection, if any. */
  take(connection: ConnectionIdentity, accepts: (data: T) => boolean = () => true): T | undefined {
    const entry = this.entries.find((candidate) => matchesTarget(candidate.target, connection) && accepts(candidate.data));
    if (!entry) return undefined;
    entry.remaining -= 1;
    if (entry.remaining <= 0) this.entries = this.entries.filter((candidate) => candidate !== entry);
    return entry.data;
  }

  clear(): void {
    this.entries = [];
  }
}

export interface RejectRule extends ChangeRule {
  reason?: string;
}

export interface AdjustRule extends ChangeRule {
  value: CellValue;
  /** The clock the service reports for the adjusted cell; when absent, the next clock after the pushed one. */
  hlc?: string;
}

export interface VerifyRefusal {
  deviceId?: string;
  status: 403 | 409;
}

/** A canned answer for the next requests of one method and path. */
export interface CannedAnswer {
  status: number;
  body?: unknown;
}

class CannedAnswers {
  private entries: { method: string; path: string; remaining: number; answer: CannedAnswer }[] = [];

  add(method: string, path: string, answer: CannedAnswer, count: number): void {
    this.entries.push({ method: method.toUpperCase(), path, remaining: count, answer });
  }

  take(method: string, path: string): CannedAnswer | undefined {
    const entry = this.entries.find((candidate) => candidate.method === method && candidate.path === path);
    if (!entry) return undefined;
    entry.remaining -= 1;
    if (entry.remaining <= 0) this.entries = this.entries.filter((candidate) => candidate !== entry);
    return entry.answer;
  }

  clear(): void {
    this.entries = [];
  }
}

export class Faults {
  readonly answers = new CannedAnswers();
  readonly dropChanges = new CountedFaults<null>();
  readonly changesBeforeWelcome = new CountedFaults<null>();
  readonly staleWelcome = new CountedFaults<null>();
  readonly rejectBatches = new CountedFaults<RejectRule>();
  readonly adjustAcks = new CountedFaults<AdjustRule>();
  readonly refuseUpgrades = new CountedFaults<{ status: number }>();
  readonly refuseVerify = new CountedFaults<VerifyRefusal>();
  private stallTargets: (Target | undefined)[] = [];

  stallPushes(target?: Target): void {
    this.stallTargets.push(target);
  }

  isStalled(connection: ConnectionIdentity): boolean {
    return this.stallTargets.some((target) => matchesTarget(target, connection));
  }

  /** Stops stalling; the caller then answers the pushes held so far. */
  unstallPushes(): void {
    this.stallTargets = [];
  }

  clear(): void {
    for (const faults of [this.dropChanges, this.changesBeforeWelcome, this.staleWelcome, this.refuseUpgrades]) faults.clear();
    this.rejectBatches.clear();
    this.adjustAcks.clear();
    this.refuseVerify.clear();
    this.answers.clear();
    this.stallTargets = [];
  }
}
