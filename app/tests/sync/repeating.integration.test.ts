// Two devices of one user against the dev service, each offline while it changes a repeating
// item: rows under derived ids meet as one row, merged cell by cell.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Event, Task } from "../../src/database/entities";
import { rowToEvent, rowToTask } from "../../src/database/rowMapping";
import type { DatabaseAdapter } from "../../src/database/types";
import { dateTimeToMs } from "../../src/recurrence/dates";
import { expandSeries } from "../../src/recurrence/expand";
import { exceptionId, nextTaskId } from "../../src/recurrence/ids";
import { editOccurrence } from "../../src/repeating/occurrenceEdits";
import { registerScopePrompt, resolveScope, scopePromptStore } from "../../src/repeating/scopePrompt";
import { saveTaskDone } from "../../src/repeating/taskCompletion";
import { migratedDatabases } from "./databases";
import { startDevService, type DevServiceProcess } from "./devService";
import { openWindow, waitFor, type TestWindow } from "./syncWindows";

const openDatabase = migratedDatabases("repeating-integration");
const runId = Date.now().toString(36);
const ZONE = "Europe/Berlin";
let service: DevServiceProcess;

beforeAll(async () => {
  service = await startDevService();
});
afterAll(async () => {
  await service?.stop();
});

async function twoDevices(name: string): Promise<[TestWindow, TestWindow]> {
  const email = `${name}-${runId}@example.com`;
  const windows: TestWindow[] = [];
  for (const label of ["a", "b"]) {
    const device = await service.signIn(email);
    windows.push(openWindow({ name: `${name}-${label}`, db: await openDatabase(`${name}-${label}`), device, service }));
  }
  return windows as [TestWindow, TestWindow];
}

async function settled(windows: readonly TestWindow[]): Promise<void> {
  await waitFor(
    async () => {
      for (const window of windows) {
        const pending = Number((await window.db.query("SELECT count(*) AS n FROM outbox"))[0]!["n"]);
        if (window.engine.status() !== "idle" || pending > 0) return false;
      }
      return true;
    },
    { what: "both devices idle with empty outboxes" },
  );
}

const rowsOf = (db: DatabaseAdapter, table: "tasks" | "events") => db.query(`SELECT * FROM ${table} ORDER BY id`);

async function sameRowsOnBoth([a, b]: readonly TestWindow[], table: "tasks" | "events") {
  await waitFor(async () => JSON.stringify(await rowsOf(a!.db, table)) === JSON.stringify(await rowsOf(b!.db, table)), {
    what: `the same ${table} on both devices`,
  });
}

async function online(windows: readonly TestWindow[], isOnline: boolean): Promise<void> {
  for (const window of windows) {
    window.running = isOnline;
    await (isOnline ? window.engine.start() : window.engine.stop());
  }
}

describe("repeating items changed offline on two devices", () => {
  it("one repeating task completed on both on the same day leaves one next task", async () => {
    const devices = await twoDevices("complete");
    const now = dateTimeToMs("2025-03-12", "12:00", ZONE);
    const task: Task = {
      id: `task-${runId}`,
      createdAt: now - 1000,
      updatedAt: now - 1000,
      source: "local",
      title: "Water plants",
      due: { kind: "date", date: "2025-03-12" },
      recurrence: "FREQ=DAILY",
      repeatFrom: "due",
      sortKey: "a0",
      reminders: [],
    };
    try {
      await online(devices, true);
      await devices[0].save.tasks([task]);
      await settled(devices);
      await sameRowsOnBoth(devices, "tasks");
      await online(devices, false);

      for (const [index, device] of devices.entries()) {
        const stored = (await rowsOf(device.db, "tasks")).map((row) => rowToTask(row)!);
        expect(stored).toHaveLength(1);
        await saveTaskDone({ save: device.save, task: stored[0]!, done: true, now: now + index, timeZone: ZONE });
      }
      await online(devices, true);
      await settled(devices);
      await sameRowsOnBoth(devices, "tasks");

      const tasks = (await rowsOf(devices[0].db, "tasks")).map((row) => rowToTask(row)!);
      expect(tasks.map((row) => row.id).sort()).toEqual([task.id, nextTaskId(task.id, "2025-03-13")].sort());
      expect(tasks.find((row) => row.id === task.id)!.completedAt).toBe(now + 1);
      expect(tasks.find((row) => row.id !== task.id)).toMatchObject({ seriesId: task.id, due: { kind: "date", date: "2025-03-13" } });
    } finally {
      await online(devices, false);
    }
  });

  it("\"this\" edits of one occurrence on both give one exception row, merged cell by cell", async () => {
    const devices = await twoDevices("this-edit");
    const start = dateTimeToMs("2025-03-08", "09:00", ZONE);
    const series: Event = {
      id: `series-${runId}`,
      createdAt: start,
      updatedAt: start,
      source: "local",
      title: "Stand-up",
      timing: { kind: "timed", start, end: start + 1_800_000, timeZone: ZONE },
      recurrence: "FREQ=DAILY",
      status: "confirmed",
      reminders: [],
    };
    const unregister = registerScopePrompt();
    const answerThis = scopePromptStore.subscribe(() => {
      if (scopePromptStore.get().action !== undefined) queueMicrotask(() => resolveScope("this"));
    });
    try {
      await online(devices, true);
      await devices[0].save.events([series]);
      await settled(devices);
      await sameRowsOnBoth(devices, "events");
      await online(devices, false);

      const from = dateTimeToMs("2025-03-10", "00:00", ZONE);
      const occurrence = expandSeries({ series, exceptions: [], range: { start: from, end: from + 86_400_000 }, timeZone: ZONE })[0]!;
      // Device B edits first, device A later: the later creation's cells win where both set one.
      const edits = [
        { device: devices[1], patch: { location: "Room 7" }, at: start + 1 },
        { device: devices[0], patch: { title: "Retro" }, at: start + 2 },
      ];
      for (const { device, patch, at } of edits) {
        const events = (await rowsOf(device.db, "events")).map((row) => rowToEvent(row)!);
        expect(await editOccurrence({ events, occurrence, patch, save: device.save, now: () => at })).toBe("saved");
      }
      await online(devices, true);
      await settled(devices);
      await sameRowsOnBoth(devices, "events");

      const events = (await rowsOf(devices[0].db, "events")).map((row) => rowToEvent(row)!);
      const exceptions = events.filter((event) => event.seriesId !== undefined);
      expect(exceptions.map((event) => event.id)).toEqual([exceptionId(series.id, occurrence.recurrenceId)]);
      expect(exceptions[0]).toMatchObject({ title: "Retro", location: "Room 7", recurrenceId: occurrence.recurrenceId });
      expect(await service.violations()).toEqual([]);
    } finally {
      answerThis();
      unregister();
      await online(devices, false);
    }
  });
});
