// The 1 MB note in the real program (WebKitGTK): opened through the note channel into the real
// NoteEditor on the desktop adapter, split by step, and typed in with real X key presses at its
// start, middle and end, one at a time. With a test-hooks build in build-test, under the desktop lock:
//   flock /tmp/orbalune-desktop.lock env ORBALUNE_BINARY=$PWD/build-test/orbalune xvfb-run -a \
//     -s "-screen 0 1920x1080x24" dbus-run-session -- bash -c 'openbox & node bench/notes/desktopLargeNote.mjs'
import { rmSync } from "node:fs";
import { join } from "node:path";
import { prepareDesktopHome } from "../../tests/desktop/accountSupport.mjs";
import { startApp } from "../../tests/desktop/harness.mjs";
import { xdotool } from "../../tests/desktop/pointer.mjs";
import { buildProbe, injectProbe } from "../../tests/desktop/probe.mjs";

const openings = 5;
const keysPerRound = 40;
const rounds = 3;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const at = (values, share) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(share * values.length))];
const figures = (values) =>
  `median ${at(values, 0.5).toFixed(1)} ms, p95 ${at(values, 0.95).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms (${values.length})`;

buildProbe();
const { home, env } = prepareDesktopHome("orbalune-large-note-bench-");
const app = await startApp({ dataHome: join(home, "data"), env });
try {
  await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "the app's start-up");
  await injectProbe(app, "main");
  await app.eval("await window.__probe.open({ migrate: true }); window.__probe.mountLargeNote(); return true;");
  const bytes = await app.eval("return window.__probe.largeNote.seed();");
  console.log(`[notes bench] desktop: stored update of ${(bytes / 1e6).toFixed(2)} MB`);

  // Both layouts interleaved in one run: "whole" lays out every block, as before the blocks off
  // screen were skipped.
  const layouts = ["skipping", "whole"];
  // "styled" adds a style element on opening, as the editor did before its rules came with the
  // notes' styles.
  const openingKinds = { skipping: ["skipping", false], styled: ["skipping", true], whole: ["whole", false] };
  const times = { skipping: [], styled: [], whole: [] };
  for (let run = 0; run <= openings; run += 1) {
    for (const [name, [layout, styleElement]] of Object.entries(openingKinds)) {
      times[name].push(await app.eval(`return window.__probe.largeNote.open(${JSON.stringify(layout)}, { styleElement: ${styleElement} });`));
    }
  }
  for (const name of Object.keys(openingKinds)) {
    const [first, ...timed] = times[name];
    console.log(`[notes bench] desktop ${name}: first opening: ${JSON.stringify(first, (_, value) => (typeof value === "number" ? Math.round(value) : value))}`);
    for (const step of Object.keys(first)) console.log(`[notes bench] desktop ${name}: opening, ${step}: ${figures(timed.map((time) => time[step]))}`);
  }

  const places = ["start", "middle", "end"];
  const typed = Object.fromEntries(layouts.map((layout) => [layout, Object.fromEntries(places.map((where) => [where, { update: [], frame: [] }]))]));
  for (let round = 0; round < rounds; round += 1) {
    for (const layout of layouts) {
      await app.eval(`await window.__probe.largeNote.open(${JSON.stringify(layout)}); return true;`);
      for (const where of places) {
        await app.eval(`window.__probe.largeNote.place(${JSON.stringify(where)}); return true;`);
        // The editor takes the focus in an animation frame, late on a page busy with the note it
        // just opened: a key pressed before then reaches no editor and no document update follows.
        await app.waitFor(
          () => app.eval("await new Promise((drawn) => requestAnimationFrame(drawn)); return document.activeElement?.classList.contains('ProseMirror') === true;"),
          "the note's editor to take the focus",
        );
        await sleep(200);
        // Each key waits for the one before to reach the document, so a slow key never queues the next.
        for (let key = 0; key < keysPerRound; key += 1) {
          xdotool("key", key % 8 === 7 ? "space" : "x");
          await app.waitFor(() => app.eval(`return window.__probe.largeNote.keysTimed() > ${key};`), "the key to reach the note", 60_000);
          await sleep(100);
        }
        const taken = await app.eval("return window.__probe.largeNote.takeTypingTimes();");
        const kept = round === 0 ? 10 : 0;
        typed[layout][where].update.push(...taken.update.slice(kept));
        typed[layout][where].frame.push(...taken.frame.slice(kept));
      }
    }
  }
  for (const layout of layouts) {
    for (const where of places) {
      const { update, frame } = typed[layout][where];
      if (update.length < rounds * keysPerRound - 30) throw new Error(`only ${update.length} keys reached the note at the ${where} (${layout})`);
      console.log(`[notes bench] desktop ${layout}: typing at the ${where}, keydown to document update: ${figures(update)}`);
      console.log(`[notes bench] desktop ${layout}: typing at the ${where}, keydown to the next frame: ${figures(frame)}`);
    }
  }
} finally {
  await app.stop();
  rmSync(home, { recursive: true, force: true });
}
