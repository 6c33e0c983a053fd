// The settings page in the real program: the Desktop tab's shortcut pressed with xdotool, launch
// at login through its checkbox, both exports saved by the shell's download handling in the
// download folder, never over an earlier file (addresses the page did not make are refused), a
// manual update from a local HTTPS server, and a browser device revoked from the Devices tab. The
// service-backed cases use the local service on 127.0.0.1:3010.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { prepareDesktopHome, signInThroughBrowser, startAccountWorld, startKeyring } from "./accountSupport.mjs";
import { startApp } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const signedIn = JSON.stringify({ userId: "user-1", isSignedIn: true });

/** The program in `home`, its keyring started, shown signed in (offline) on the settings page. */
async function startSignedIn(home, env = {}) {
  const configHome = join(home, "config");
  mkdirSync(configHome, { recursive: true });
  mkdirSync(join(home, "run"), { mode: 0o700 });
  const keyring = await startKeyring(home);
  const app = await startApp({ dataHome: home, env: { XDG_CONFIG_HOME: configHome, XDG_RUNTIME_DIR: join(home, "run"), ...env } });
  // A stored session that cannot be refreshed (no service runs) keeps the account signed in, offline.
  await app.eval(`await window.__webshell.invoke("keychain_set", { secret: "refresh-token-for-a-service-that-is-not-there" })`);
  await app.eval(`localStorage.setItem("orbalune.onboarded", "1"); localStorage.setItem("orbalune.account", ${JSON.stringify(signedIn)}); window.dispatchEvent(new Event("focus"));`);
  const settingsLink = `[...document.querySelectorAll("nav a")].find((link) => link.textContent.trim() === "Settings")`;
  await app.waitFor(() => app.eval(`return ${settingsLink} !== undefined`), "the Settings link");
  await app.eval(`${settingsLink}.click()`);
  await app.waitFor(() => app.eval(`return location.pathname === "/settings/appearance"`), "the settings page");
  return { app, keyring, configHome };
}

async function openTab(app, name) {
  const tabs = `[...document.querySelectorAll('[aria-label="Settings section"] [role=radio]')]`;
  await app.waitFor(() => app.eval(`return ${tabs}.some((tab) => tab.textContent === ${JSON.stringify(name)})`), `the ${name} tab's button`);
  await app.eval(`${tabs}.find((tab) => tab.textContent === ${JSON.stringify(name)}).click()`);
  await app.waitFor(() => app.eval(`return location.pathname === "/settings/${name.toLowerCase()}"`), `the ${name} tab`);
}

const rowText = (app, label) =>
  app.eval(`return [...document.querySelectorAll(".settings-row")].map((row) => row.innerText.replace(/\\s+/g, " ").trim()).find((text) => text.startsWith(${JSON.stringify(label)})) ?? null`);

describe("the settings page on the desktop", () => {
  let app, home, downloads, configHome, keyring;

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "orbalune-settings-"));
    downloads = join(home, "Saved files");
    mkdirSync(join(home, "config"), { recursive: true });
    writeFileSync(join(home, "config", "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    ({ app, keyring, configHome } = await startSignedIn(home));
  });
  after(async () => {
    await app?.stop();
    keyring?.kill();
    rmSync(home, { recursive: true, force: true });
  });

  const visible = async (label) => (await app.window(label))?.visible === true;

  test("the Desktop tab shows the shortcut the shell registers, and pressing it shows quick add", async () => {
    await openTab(app, "Desktop");
    const row = await app.waitFor(() => rowText(app, "Quick add anywhere"), "the shortcut row");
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
    await openTab(app, "Desktop");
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
    await openTab(app, "Export");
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

describe("a manual update from the Desktop tab", () => {
  const fixture = new URL("../native/update_fixture.py", import.meta.url).pathname;
  const version = "0.2.0";
  let app, home, keyring, server, base, www, appRoot;
  const run = (command, args) => execFileSync(command, args, { stdio: "pipe" });

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "orbalune-update-"));
    www = join(home, "www");
    mkdirSync(join(www, "archives"), { recursive: true });
    // A certificate authority of the test's own, trusted only through the test-build hook.
    run("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", join(home, "ca.key"),
      "-out", join(home, "ca.pem"), "-days", "2", "-subj", "/CN=update-test-ca", "-addext", "basicConstraints=critical,CA:TRUE",
      "-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
    run("openssl", ["req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", join(home, "server.key"),
      "-out", join(home, "server.csr"), "-subj", "/CN=127.0.0.1"]);
    writeFileSync(join(home, "ext.cnf"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    run("openssl", ["x509", "-req", "-in", join(home, "server.csr"), "-CA", join(home, "ca.pem"), "-CAkey", join(home, "ca.key"),
      "-CAcreateserial", "-out", join(home, "server.pem"), "-days", "2", "-extfile", join(home, "ext.cnf")]);
    for (const name of ["ours", "other"]) run("minisign", ["-G", "-W", "-p", join(home, `${name}.pub`), "-s", join(home, `${name}.key`)]);

    server = spawn("python3", [fixture, "serve", www, join(home, "server.pem"), join(home, "server.key")], { stdio: ["ignore", "pipe", "inherit"] });
    const port = await new Promise((resolve, reject) => {
      server.stdout.once("data", (chunk) => resolve(Number(String(chunk).trim())));
      server.once("exit", () => reject(new Error("the update server did not start")));
    });
    base = `https://127.0.0.1:${port}`;

    // The running copy stands inside the updater's install folder, as an installed release does.
    appRoot = join(home, "ai.kestrava.orbalune", "app");
    mkdirSync(join(appRoot, "versions", "0.1.0"), { recursive: true });
    writeFileSync(join(appRoot, "versions", "0.1.0", "orbalune"), "release 0.1.0");
    symlinkSync("versions/0.1.0", join(appRoot, "current"));
    ({ app, keyring } = await startSignedIn(home, {
      WEBSHELL_TEST_UPDATER_CA: join(home, "ca.pem"),
      WEBSHELL_TEST_UPDATER_ENDPOINT: `${base}/desktop/updates/{{target}}/{{arch}}/{{current_version}}`,
      WEBSHELL_TEST_UPDATER_PUBKEY: readFileSync(join(home, "ours.pub")).toString("base64"),
      WEBSHELL_TEST_RUNNING_EXECUTABLE: join(appRoot, "current", "orbalune"),
    }));
    await openTab(app, "Desktop");
    // Every text the updates row shows, in order, however briefly.
    await app.eval(`
      window.__updateTexts = [];
      const record = () => {
        const text = document.querySelector(".settings-progress > span")?.textContent ?? "";
        const bar = document.querySelector("[role=progressbar]") ? " [bar]" : "";
        if (window.__updateTexts.at(-1) !== text + bar) window.__updateTexts.push(text + bar);
      };
      new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
  });
  after(async () => {
    await app?.stop();
    keyring?.kill();
    server?.kill();
    rmSync(home, { recursive: true, force: true });
  });

  /** Publishes version 0.2.0 signed with `key`; the archive is large enough to arrive in pieces. */
  function publish(key) {
    const archive = join(www, "archives", `release-${version}.tar.gz`);
    const filler = randomBytes(64 << 10).toString("base64");
    run("python3", [fixture, "archive", archive, `orbalune=release ${version}`, `lib/filler.txt=${filler}`]);
    const signature = join(home, "last.minisig");
    run("minisign", ["-S", "-s", join(home, `${key}.key`), "-m", archive, "-x", signature, "-t", `version:${version} file:release-${version}.tar.gz`]);
    mkdirSync(join(www, "desktop", "updates", "linux", "x86_64"), { recursive: true });
    writeFileSync(join(www, "desktop", "updates", "linux", "x86_64", "0.1.0"), JSON.stringify({
      version, url: `${base}/archives/release-${version}.tar.gz`, signature: readFileSync(signature).toString("base64"),
      notes: "Fixes", pub_date: "2026-12-01T00:00:00Z",
    }));
  }

  const checkForUpdates = async (expected) => {
    await app.eval(`window.__updateTexts = []; [...document.querySelectorAll("button")].find((button) => button.textContent === "Check for updates").click()`);
    await app.waitFor(() => app.eval(`return document.querySelector(".settings-progress > span")?.textContent === ${JSON.stringify(expected)}`), expected, 60_000);
    return app.eval("return window.__updateTexts");
  };

  test("a wrongly signed release gives the failure text and changes nothing", async () => {
    publish("other");
    const texts = await checkForUpdates("Could not check for updates.");
    assert.ok(texts.includes("Checking for updates…"), JSON.stringify(texts));
    assert.equal(readlinkSync(join(appRoot, "current")), "versions/0.1.0");
    assert.deepEqual(readdirSync(join(appRoot, "versions")), ["0.1.0"]);
  });

  test("a signed release shows its download and install, then switches current", async () => {
    publish("ours");
    const texts = await checkForUpdates("Update installed. It applies the next time Orbalune starts.");
    assert.ok(texts.includes(`Downloading version ${version}… [bar]`), JSON.stringify(texts));
    assert.ok(texts.indexOf(`Downloading version ${version}… [bar]`) < texts.indexOf(`Installing version ${version}…`), JSON.stringify(texts));
    await app.screenshot("settings-update-installed-real.png");
    assert.equal(readFileSync(join(appRoot, "current", "orbalune"), "utf8"), `release ${version}`);
  });
});

describe("exports and devices against the local service", () => {
  let home, env, world, app, downloads;
  const email = `settings-desk-${Date.now()}@example.com`;
  const clickButton = (text, within = "document") =>
    app.eval(`[...${within}.querySelectorAll("button")].find((button) => button.textContent === ${JSON.stringify(text)}).click()`);
  const hasButton = (text) => app.eval(`return [...document.querySelectorAll("button")].some((button) => button.textContent === ${JSON.stringify(text)})`);

  before(async () => {
    ({ home, env } = prepareDesktopHome("orbalune-settings-service-"));
    downloads = join(home, "downloads");
    writeFileSync(join(home, "config", "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    world = await startAccountWorld(home, env);
    app = world.app;
    await signInThroughBrowser(world, home, env, email);
  });
  after(async () => {
    await world?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test("both exports land in the download folder without overwriting", async () => {
    await app.eval(`[...document.querySelectorAll("nav a")].find((link) => link.textContent.trim() === "Settings").click()`);
    await openTab(app, "Export");
    await app.waitFor(() => hasButton("Request export"), "the export tab");
    await clickButton("Request export");
    await app.waitFor(() => hasButton("Download"), "the archive to be ready", 30_000);
    for (const expected of ["orbalune-export.zip", "orbalune-export (1).zip"]) {
      await clickButton("Download");
      await app.waitFor(() => existsSync(join(downloads, expected)), expected);
    }
    await clickButton("Export local data");
    await app.waitFor(() => existsSync(join(downloads, "orbalune-local-export.json")), "the local export");
    const archives = ["orbalune-export.zip", "orbalune-export (1).zip"].map((name) => readFileSync(join(downloads, name)));
    assert.equal(archives[0].subarray(0, 4).toString("binary"), "PK\x03\x04");
    assert.ok(archives[0].equals(archives[1]));
    assert.deepEqual(readdirSync(downloads).sort(), ["orbalune-export (1).zip", "orbalune-export.zip", "orbalune-local-export.json"]);
  });

  test("revoking the browser device from the Devices tab signs the browser out", async () => {
    const page = await world.browser.newPage();
    await page.goto(`${world.web.origin}/`);
    await page.getByLabel("Email").fill(email);
    await page.getByRole("button", { name: "Email me a link" }).click();
    await page.getByRole("heading", { name: "Check your email" }).waitFor();
    await page.evaluate(() => localStorage.setItem("orbalune.onboarded", "1"));
    const { link } = await world.service.inspect(`/sign-in-links/last?email=${encodeURIComponent(email)}`);
    await page.goto(link);
    await page.locator("nav.sidebar").waitFor();

    await openTab(app, "Devices");
    const rows = `[...document.querySelectorAll('[aria-label="Devices"] li')]`;
    await app.waitFor(() => app.eval(`return ${rows}.length === 2`), "both devices listed");
    await app.eval(`${rows}.find((row) => !row.textContent.includes("This device")).querySelector("button").click()`);
    await app.waitFor(() => hasButton("Revoke device"), "the revoke dialog");
    await app.screenshot("settings-devices-revoke-real.png");
    await clickButton("Revoke device", `document.querySelector("[role=dialog]")`);
    await app.waitFor(() => app.eval(`return ${rows}.length === 1`), "the browser gone from the list");
    await page.locator(".sign-in-notice").waitFor({ timeout: 30_000 });
    assert.equal(
      (await page.locator(".sign-in-notice").innerText()).trim(),
      "This device was removed from your account. Its local data was deleted. Sign in to set it up again.",
    );
    await page.close();
  });
});
