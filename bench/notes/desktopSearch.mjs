// One mention keystroke's search in the real program, over 10,000 notes, tasks and events each in its
// database, read through the desktop adapter's bridge. With a test-hooks build in build-test, under
// the desktop lock:
//   flock /tmp/orbalune-desktop.lock env ORBALUNE_BINARY=$PWD/build-test/orbalune xvfb-run -a \
//     -s "-screen 0 1920x1080x24" dbus-run-session -- bash -c 'openbox & node bench/notes/desktopSearch.mjs'
import { rmSync } from "node:fs";
import { join } from "node:path";
import { prepareDesktopHome } from "../../tests/desktop/accountSupport.mjs";
import { startApp } from "../../tests/desktop/harness.mjs";
import { buildProbe, injectProbe } from "../../tests/desktop/probe.mjs";

const rows = 10_000;
const typed = ["i", "it", "ite", "item", "item ", "item 9", "item 99", "item 999", "item 9999"];
const absent = ["zq", "zqx", "zqxw", "50%", "a_b"];

buildProbe();
const { home, env } = prepareDesktopHome("orbalune-mention-bench-");
const app = await startApp({ dataHome: join(home, "data"), env });
try {
  await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "the app's start-up");
  await injectProbe(app, "main");
  await app.eval("return window.__probe.open({ migrate: true });");
  await app.eval(`
    const numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows})";
    const title = "'Item ' || i || ' ' || lower(hex(randomblob(3)))";
    await window.__probe.adapter.transaction(async (view) => {
      for (const [table, prefix] of [["notes", "note"], ["tasks", "task"], ["events", "event"]]) {
        await view.exec("INSERT INTO " + table + " (id, title, updated_at) " + numbers + " SELECT '" + prefix + "-' || i, " + title + ", i FROM n");
      }
    });
    return true;`);
  await app.eval(`return window.__probe.timeMentionSearches(${JSON.stringify([...typed, ...absent])});`);
  for (const [name, queries] of [["matching", typed], ["matching nothing", absent]]) {
    const times = [];
    for (let round = 0; round < 10; round += 1) times.push(...(await app.eval(`return window.__probe.timeMentionSearches(${JSON.stringify(queries)});`)));
    times.sort((a, b) => a - b);
    const at = (share) => times[Math.min(times.length - 1, Math.floor(share * times.length))].toFixed(2);
    console.log(`[notes bench] desktop mention search, ${name}: median ${at(0.5)} ms, p95 ${at(0.95)} ms, max ${times.at(-1).toFixed(2)} ms (${times.length} searches)`);
  }
} finally {
  await app.stop();
  rmSync(home, { recursive: true, force: true });
}
