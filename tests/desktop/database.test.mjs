// The desktop database adapter inside the real program: the shared adapter contract on a
// window's own connection, and change notices crossing from one window to another.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startApp } from "./harness.mjs";
import { buildProbe, injectProbe } from "./probe.mjs";

describe("desktop database adapter", () => {
  let app;
  before(async () => {
    buildProbe();
    app = await startApp();
    // The probe shares the window's connection with the app's own start-up: let its migrations finish first.
    await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0'), "the app's start-up");
    await injectProbe(app, "main");
  });
  after(async () => {
    await app?.stop();
  });

  test("passes the adapter contract over the window's native connection", async () => {
    const results = await app.eval("return window.__probe.runContract();");
    assert.ok(results.length > 0, "the contract ran no cases");
    const failures = results.filter((result) => !result.ok).map((result) => `${result.name}: ${result.message}`);
    assert.deepEqual(failures, []);
  });

  test("a write in one window reaches the other window's change listener, and not its own twice", async () => {
    await app.open("note-probe");
    await app.waitFor(
      () => app.eval("return typeof window.__webshell === 'object' && document.readyState === 'complete'", "note-probe"),
      "the second window's page",
    );
    await app.waitFor(() => app.eval('return document.getElementById("root")?.childElementCount > 0', "note-probe"), "its start-up");
    await injectProbe(app, "note-probe");
    await app.eval("return window.__probe.open({ migrate: true });", "main");
    await app.eval("return window.__probe.open();", "note-probe");

    await app.eval(
      `return window.__probe.adapter.exec(
         "INSERT INTO areas (id, created_at, name) VALUES (?, ?, ?)", ["area-cross", 1, "From main"]);`,
      "main",
    );
    const heard = await app.waitFor(async () => {
      const changes = await app.eval("return window.__probe.changes;", "note-probe");
      return changes.length > 0 ? changes : null;
    }, "the second window's change notice");
    assert.deepEqual(heard, [["areas"]]);
    const seen = await app.eval("return window.__probe.adapter.query(\"SELECT name FROM areas WHERE id = 'area-cross'\");", "note-probe");
    assert.deepEqual(seen, [{ name: "From main" }]);
    // The writer hears its own write once, locally, and ignores the echo of its own event.
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(await app.eval("return window.__probe.changes;", "main"), [["areas"]]);
  });
});
