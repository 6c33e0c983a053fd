// The settings page in the real program: the Desktop tab's shortcut pressed with xdotool, launch
// at login through its checkbox, and the local export saved by the shell's download handling in
// the download folder, never over an earlier file. Addresses the page did not make are refused.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startKeyring } from "./accountSupport.mjs";
import { startApp } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const signedIn = JSON.stringify({ userId: "user-1", isSignedIn: true });

describe("the settings page on the desktop", () => {
  let app, home, downloads, configHome, keyring;

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "orbalune-settings-"));
    configHome = join(home, "config");
    downloads = join(home, "Saved files");
    mkdirSync(configHome, { recursive: true });
    mkdirSync(join(home, "run"), { mode: 0o700 });
    writeFileSync(join(configHome, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    keyring = await startKeyring(home);
    app = await startApp({ dataHome: home, env: { XDG_CONFIG_HOME: configHome, XDG_RUNTIME_DIR: join(home, "run") } });
    // A stored session that cannot be refreshed (no service runs) keeps the account signed in, offline.
    await app.eval(`await window.__webshell.invoke("keychain_set", { secret: "refresh-token-for-a-service-that-is-not-there" })`);
    await app.eval(`localStorage.setItem("orbalune.onboarded", "1"); localStorage.setItem("orbalune.account", ${JSON.stringify(signedIn)}); window.dispatchEvent(new Event("focus"));`);
    await app.waitFor(() => app.eval(`return document.querySelector("nav.sidebar") !== null`), "the signed-in layout");
    const settingsLink = `[...document.querySelectorAll("nav a")].find((link) => link.textContent.trim() === "Settings")`;
    await app.waitFor(() => app.eval(`return ${settingsLink} !== undefined`), "the Settings link").catch(async (error) => {
      throw new Error(`${error.message}\n${await app.eval("return document.body.innerHTML.slice(0, 3000)")}`);
    });
    await app.eval(`${settingsLink}.click()`);
    await app.waitFor(() => app.eval(`return location.pathname === "/settings/appearance"`), "the settings page");
  });
  after(async () => {
    await app?.stop();
    keyring?.kill();
    rmSync(home, { recursive: true, force: true });
  });

  const openTab = async (name) => {
    const tabs = `[...document.querySelectorAll('[aria-label="Settings section"] [role=radio]')].map((tab) => tab.textContent)`;
    await app.waitFor(() => app.eval(`return ${tabs}.includes(${JSON.stringify(name)})`), `the ${name} tab's button`).catch(async (error) => {
      throw new Error(`${error.message}\n${await app.eval("return document.body.innerText")}`);
    });
    await app.eval(`[...document.querySelectorAll('[aria-label="Settings section"] [role=radio]')].find((tab) => tab.textContent === ${JSON.stringify(name)}).click()`);
    await app.waitFor(() => app.eval(`return location.pathname === "/settings/${name.toLowerCase()}"`), `the ${name} tab`);
  };
  const rowText = (label) =>
    app.eval(`return [...document.querySelectorAll(".settings-row")].map((row) => row.innerText.replace(/\\s+/g, " ").trim()).find((text) => text.startsWith(${JSON.stringify(label)})) ?? null`);
  const visible = async (label) => (await app.window(label))?.visible === true;

  test("the Desktop tab shows the shortcut the shell registers, and pressing it shows quick add", async () => {
    await openTab("Desktop");
    const row = await app.waitFor(() => rowText("Quick add anywhere"), "the shortcut row");
    const shortcut = row.slice("Quick add anywhere ".length);
    assert.equal(shortcut, "Ctrl+Shift+Space");
    await app.screenshot("settings-desktop-real.png");
    assert.equal(await visible("quick-add"), false);
    execFileSync("xdotool", ["key", shortcut.toLowerCase()]);
    await app.waitFor(() => visible("quick-add"), "quick add to show");
    execFileSync("xdotool", ["key", "ctrl+shift+space"]);
    await app.waitFor(async () => !(await visible("quick-add")), "quick add to hide");
  });

  test("Launch at login writes the autostart entry and removes it again", async () => {
    await openTab("Desktop");
    const entry = join(configHome, "autostart", "Orbalune.desktop");
    const box = `document.querySelector('[role=checkbox][aria-label="Launch at login"]')`;
    await app.waitFor(() => app.eval(`return ${box}?.getAttribute("aria-checked") === "false"`), "the checkbox off");
    await app.eval(`${box}.click()`);
    await app.waitFor(() => existsSync(entry), "the autostart entry");
    assert.match(readFileSync(entry, "utf8"), /^\[Desktop Entry\]\n/);
    await app.eval(`${box}.click()`);
    await app.waitFor(() => !existsSync(entry), "the autostart entry to go");
    assert.equal(await app.eval(`return ${box}.getAttribute("aria-checked")`), "false");
  });

  test("the local export lands in the download folder twice without overwriting, and says where", async () => {
    await openTab("Export");
    const press = `[...document.querySelectorAll("button")].find((button) => button.textContent === "Export local data").click()`;
    const toasts = () => app.eval(`return [...document.querySelectorAll(".ui-toast")].map((toast) => toast.innerText.trim())`);
    await app.waitFor(() => app.eval(`return [...document.querySelectorAll("button")].some((button) => button.textContent === "Export local data")`), "the export button");
    await app.eval(press);
    await app.waitFor(async () => (await toasts()).includes("Saved orbalune-local-export.json to Saved files"), "the first saved toast");
    await app.eval(press);
    await app.waitFor(async () => (await toasts()).includes("Saved orbalune-local-export (1).json to Saved files"), "the second saved toast");
    await app.screenshot("settings-export-saved-real.png");
    assert.deepEqual(readdirSync(downloads).sort(), ["orbalune-local-export (1).json", "orbalune-local-export.json"]);
    for (const name of readdirSync(downloads)) {
      const document = JSON.parse(readFileSync(join(downloads, name), "utf8"));
      assert.deepEqual(Object.keys(document), ["schemaVersion", "exportedAt", "areas", "events", "tasks", "notes", "links"]);
    }
  });

  test("only the page's own blob: addresses are saved, under a plain name", async () => {
    const before = readdirSync(downloads).sort();
    const click = (href, name) =>
      app.eval(`const link = document.createElement("a"); link.href = ${href}; link.download = ${JSON.stringify(name)}; document.body.append(link); link.click(); link.remove();`);
    await click(`"data:text/plain,outside"`, "data.txt");
    await click(`"http://127.0.0.1:9/file.txt"`, "remote.txt");
    await click(`URL.createObjectURL(new Blob(["inside"]))`, "../../escape.txt");
    await app.waitFor(() => readdirSync(downloads).includes("escape.txt"), "the page's own file");
    await sleep(1000);
    assert.deepEqual(readdirSync(downloads).sort(), [...before, "escape.txt"].sort());
    assert.equal(readFileSync(join(downloads, "escape.txt"), "utf8"), "inside");
    assert.ok(!existsSync(join(home, "escape.txt")) && !existsSync(join(downloads, "..", "..", "escape.txt")));
    assert.equal(await app.eval(`return location.pathname`), "/settings/export");
  });
});
