// A notification service on this session's bus that logs every call it gets, as the desktop's
// notification server would receive them.
import { spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function ownsName() {
  return new Promise((resolve) => {
    const probe = spawn("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
      "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.Notifications"]);
    let out = "";
    probe.stdout.on("data", (d) => (out += d));
    probe.on("exit", () => resolve(out.includes("true")));
  });
}

/** Starts the service, its log in `dir`; `notifyCalls` gives the logged Notify lines. */
export async function startNotificationService(dir) {
  const log = join(dir, "notifications.log");
  writeFileSync(log, "");
  const child = spawn("/usr/bin/python3", ["-m", "dbusmock", "--session", "-t", "notification_daemon", "-l", log], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  const deadline = Date.now() + 10000;
  while (!(child.exitCode === null && (await ownsName()))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for the notification service ${errors}`);
    await sleep(50);
  }
  const text = () => readFileSync(log, "utf8");
  return {
    log: text,
    notifyCalls: () => text().split("\n").filter((line) => line.includes(" Notify ")),
    stop: () => child.kill("SIGTERM"),
  };
}
