// Benchmark page (bench/repeating): times one reminder check of the main window over a heavy user's data, in the browser.
import { runReminderCheck } from "../../../src/reminders/reminderChecks";
import { dateTimeToMs } from "../../../src/recurrence/dates";
import { reminderData } from "../../../../bench/repeating/fixtures";

declare global {
  interface Window {
    __reminderBench: (runs: number) => Promise<{ times: number[]; shown: number }>;
  }
}

/** An empty store each run, so every check finds its fires unhandled and writes them. */
function freshStorage(): Pick<Storage, "getItem" | "setItem"> {
  const entries = new Map<string, string>();
  return { getItem: (key) => entries.get(key) ?? null, setItem: (key, value) => void entries.set(key, value) };
}

// Enough runs for the engine to optimise the check before any is timed.
const warmUps = 10;

window.__reminderBench = async (runs) => {
  const { events, tasks } = reminderData(1000, 10_000);
  const now = dateTimeToMs("2025-10-20", "08:55", "Europe/Berlin");
  const times: number[] = [];
  let shown = 0;
  for (let run = 0; run < runs + warmUps; run += 1) {
    let count = 0;
    const began = performance.now();
    await runReminderCheck({
      events,
      tasks,
      storage: freshStorage(),
      now: () => now,
      timeZone: () => "Europe/Berlin",
      show: async () => {
        count += 1;
      },
    });
    // Warm-up runs are not counted.
    if (run >= warmUps) times.push(performance.now() - began);
    shown = count;
  }
  return { times, shown };
};
