// Two windows of the real program on 10,000 open tasks: a task saved in a second window (through
// the write path on that window's own connection) until the main window has drawn it, on the Tasks
// page and on Today. Times are read from both pages' clocks (performance.timeOrigin + now).
//   ORBALUNE_BINARY=$PWD/build-test/orbalune xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
//     bash -c 'openbox & node bench/listPages/desktop.mjs [rounds]'
import { rmSync } from "node:fs";
import { join } from "node:path";

import { prepareDesktopHome, startKeyring } from "../../tests/desktop/accountSupport.mjs";
import { startApp } from "../../tests/desktop/harness.mjs";
import { buildProbe, injectProbe } from "../../tests/desktop/probe.mjs";

const rounds = Number(process.argv[2] ?? 25);

const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];
const pad = (n, width = 2) => String(n).padStart(width, "0");
const now = new Date();
const dateOf = (offsetDays) => {
  const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() + offsetDays);
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
};

const areas = Array.from({ length: 8 }, (_, index) => ({
  id: `area-${index}`, name: `Area ${index}`, color: "blue", sortKey: pad(index, 5), createdAt: 1, updatedAt: 1, source: "local",
}));
// 10,000 open tasks: one in six overdue, the rest due over the coming 200 days, in nine areas (one missing).
const tasks = Array.from({ length: 10_000 }, (_, index) => ({
  id: `task-${pad(index, 5)}`, title: `Task ${index}`, repeatFrom: "due", sortKey: pad(index, 5), reminders: [],
  areaId: `area-${index % 9}`, createdAt: 1, updatedAt: 1, source: "local",
  due: { kind: "date", date: index % 6 === 0 ? dateOf(-1 - (index % 30)) : dateOf(1 + (index % 200)) },
}));

// Resolves with the moment (on this page's clock, as epoch ms) of the first frame drawn after a row
// with the title appeared.
const installWatcher = `
  window.__shown = (title) => new Promise((resolve) => {
    const seen = () => [...document.querySelectorAll(".item-row-title")].some((element) => element.textContent === title);
    const done = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.timeOrigin + performance.now()), 0));
    if (seen()) return done();
    const observer = new MutationObserver(() => { if (seen()) { observer.disconnect(); done(); } });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  return true;`;

async function measure(app, selector, label) {
  await app.waitFor(() => app.eval(`return document.querySelector(${JSON.stringify(selector)}) !== null`), `${label} drawn`, 120_000);
  await new Promise((r) => setTimeout(r, 2000));
  await app.eval(installWatcher);
  const fromSave = [];
  const fromStart = [];
  for (let round = 0; round < rounds; round += 1) {
    const id = await app.eval(`return document.querySelector(${JSON.stringify(selector)}).closest("[data-task-id]").dataset.taskId`);
    const task = tasks.find((candidate) => candidate.id === id);
    const title = `${label} edit ${round}`;
    await app.eval(`window.__waiting = window.__shown(${JSON.stringify(title)}); return true;`);
    const [began, saved] = await app.eval(
      `const began = performance.timeOrigin + performance.now();
       await window.__probe.seed({ tasks: [${JSON.stringify({ ...task, title, updatedAt: 2 + round })}] });
       return [began, performance.timeOrigin + performance.now()];`,
      "note-bench",
    );
    const shown = await app.eval("return await window.__waiting;");
    fromSave.push(shown - saved);
    fromStart.push(shown - began);
    task.title = title;
    await new Promise((r) => setTimeout(r, 200));
  }
  const figure = (values) => `median ${quantile(values, 0.5).toFixed(1)} ms, p95 ${quantile(values, 0.95).toFixed(1)} ms (${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)})`;
  console.log(`[list pages desktop] ${label}: saved to drawn ${figure(fromSave)}; save started to drawn ${figure(fromStart)}`);
}

buildProbe();
const { home, env } = prepareDesktopHome("orbalune-list-bench-");
const keyring = await startKeyring(home);
const app = await startApp({ dataHome: join(home, "data"), env });
try {
  await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "the app's start-up");
  await injectProbe(app, "main");
  await app.eval("return window.__probe.open({ migrate: true });");
  const seedBegan = Date.now();
  await app.eval(`await window.__probe.seed(${JSON.stringify({ areas, tasks })}); return true;`);
  console.log(`[list pages desktop] seeded 10,000 tasks through the write path in ${Date.now() - seedBegan} ms`);
  await app.eval(`return window.__probe.storeRefreshToken("list-bench-token");`);
  await app.eval(`
    localStorage.setItem("orbalune.account", JSON.stringify({ userId: "bench-user", isSignedIn: true }));
    localStorage.setItem("orbalune.onboarded", "1");
    location.assign(new URL("/tasks", location.href).href);
    return true;`);
  // Note windows have the database and event rights a second window needs.
  await app.open("note-bench");
  // The window's own page shares its connection: let it finish starting before the probe writes.
  await app.waitFor(() => app.eval('return document.querySelector(".page") !== null', "note-bench"), "the second window", 60_000);
  await new Promise((r) => setTimeout(r, 3000));
  await injectProbe(app, "note-bench");
  await app.eval("return window.__probe.open();", "note-bench");
  await measure(app, ".item-row[data-task-id] .item-row-title", "Tasks");
  await app.eval('location.assign(new URL("/today", location.href).href); return true;');
  await measure(app, ".today-list .item-row[data-task-id] .item-row-title", "Today");
} finally {
  await app.stop();
  keyring.kill();
  rmSync(home, { recursive: true, force: true });
}
