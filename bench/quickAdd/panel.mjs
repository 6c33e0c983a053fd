// Time from the quick-add shortcut to an empty, focused field in the real program's panel, signed
// in against the dev service. The page notes when its fresh field takes the focus; the time runs
// from just before the key press is sent. Binds the dev service's fixed ports, so run it under the
// desktop lock, with a test-hooks build in build-test:
//   flock /tmp/orbalune-desktop.lock xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
//     bash -c 'openbox & node bench/quickAdd/panel.mjs 15'
import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { prepareDesktopHome, signInThroughBrowser, sleep, startAccountWorld } from "../../tests/desktop/accountSupport.mjs";

const rounds = Number(process.argv[2] ?? 15);
const { home, env } = prepareDesktopHome("orbalune-panel-bench-");
const world = await startAccountWorld(home, env);
const { app } = world;
try {
  await signInThroughBrowser(world, home, env, `panel-bench-${Date.now()}@example.com`);
  const visible = async () => (await app.window("quick-add"))?.visible === true;
  await app.waitFor(() => app.eval(`return document.querySelector(".quick-add-input") !== null`, "quick-add"), "the panel's form", 30_000);
  await app.eval(`
    document.addEventListener("focusin", (event) => {
      if (event.target.matches?.(".quick-add-input") && event.target.value === "") window.__focusedAt = Date.now();
    });
    return true;`, "quick-add");

  const samples = [];
  for (let round = 0; round < rounds + 2; round += 1) {
    await app.eval("window.__focusedAt = undefined; return true;", "quick-add");
    const pressed = Date.now();
    execFileSync("xdotool", ["key", "ctrl+shift+space"]);
    const focusedAt = await app.waitFor(() => app.eval("return document.hasFocus() && window.__focusedAt", "quick-add"), "a focused, empty field");
    if (round >= 2) samples.push(focusedAt - pressed); // the first two warm the page up
    execFileSync("xdotool", ["key", "ctrl+shift+space"]);
    await app.waitFor(async () => !(await visible()), "the panel to hide");
    await sleep(300);
  }
  samples.sort((a, b) => a - b);
  const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
  console.log(`shortcut to an empty, focused field over ${samples.length} openings: median ${at(0.5)} ms, min ${samples[0]} ms, max ${samples.at(-1)} ms`);
} finally {
  await world.stop();
  rmSync(home, { recursive: true, force: true });
}
