// A notification service on this session's bus that logs every call it gets, as the desktop's
// notification server would receive them.
import { spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function busCall(method, argument) {
  return new Promise((resolve) => {
    const probe = spawn("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
      "--method", `org.freedesktop.DBus.${method}`, argument]);
    let out = "";
    probe.stdout.on("data", (d) => (out += d));
    probe.on("exit", (code) => resolve(code === 0 ? out : ""));
  });
}

/** The process that holds the notification name, or undefined while nobody does. */
async function nameOwnerPid() {
  const out = await busCall("GetConnectionUnixProcessID", "org.freedesktop.Notifications");
  const pid = /uint32 (\d+)/.exec(out)?.[1];
  return pid === undefined ? undefined : Number(pid);
}

/** Starts the service, its log in `dir`; `notifyCalls` gives the logged Notify lines. */
export async function startNotificationService(dir) {
  // A service an earlier test stopped may still hold the name for a moment; ours would then fail
  // to take it and the notifications would go nowhere.
  const deadline = Date.now() + 10000;
  while ((await nameOwnerPid()) !== undefined) {
    if (Date.now() > deadline) throw new Error("another notification service still holds the name");
    await sleep(50);
  }
  const log = join(dir, "notifications.log");
  writeFileSync(log, "");
  const child = spawn("/usr/bin/python3", ["-m", "dbusmock", "--session", "-t", "notification_daemon", "-l", log], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  const exited = new Promise((resolve) => child.on("exit", resolve));
  while (!(child.exitCode === null && (await nameOwnerPid()) === child.pid)) {
    if (child.exitCode !== null || Date.now() > deadline) throw new Error(`the notification service did not take its name ${errors}`);
    await sleep(50);
  }
  const text = () => readFileSync(log, "utf8");
  return {
    log: text,
    notifyCalls: () => text().split("\n").filter((line) => line.includes(" Notify ")),
    stop: async () => {
      child.kill("SIGTERM");
      await exited;
    },
  };
}
