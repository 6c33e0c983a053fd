// Relay throughput of the local service: one client pushes batches of 500 changes (one push in
// flight, as the sync engine does), a second client of the same user receives the relays.
// Reports changes per second end to end and the service process's CPU time per change.
//
// Run from the repository root:  npm --prefix devservice run build && node bench/devservice/relay.mjs
import { spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("../../", import.meta.url));
const require = createRequire(join(root, "devservice", "package.json"));
const WebSocket = require("ws");

const CHANGES_PER_PUSH = 500;
const ROWS_PER_PUSH = 50; // 50 new rows x 10 cells: created_at and nine columns
const WARMUP_PUSHES = 10;
const MEASURED_PUSHES = 100;
const RUNS = 5;
const TICKS_PER_SECOND = 100; // getconf CLK_TCK on Linux
const COLUMNS = ["updated_at", "title", "due_date", "sort_key", "repeat_from", "reminders", "rrule", "sched_tz", "due_tz"];

function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND; // utime + stime
}

function startService(dataArgs) {
  const child = spawn(process.execPath, [join(root, "devservice/dist/src/main.js"), "--port", "0", "--quiet", ...dataArgs], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  let output = "";
  const lines = [];
  const waiters = [];
  child.stdout.on("data", (chunk) => {
    output += chunk;
    let index;
    while ((index = output.indexOf("\n")) >= 0) {
      lines.push(output.slice(0, index));
      output = output.slice(index + 1);
      for (const wake of waiters.splice(0)) wake();
    }
  });
  const line = async (pattern) => {
    for (;;) {
      const index = lines.findIndex((candidate) => pattern.test(candidate));
      if (index >= 0) return lines.splice(index, 1)[0];
      await new Promise((resolve, reject) => {
        waiters.push(resolve);
        setTimeout(() => reject(new Error(`service did not print ${pattern}`)), 15000);
      });
    }
  };
  return { child, line };
}

async function post(base, path, body) {
  const response = await fetch(`${base}${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  return response.status === 204 ? undefined : response.json();
}

/** Signs in with the link the service prints (the console stands in for mail); each line is read once. */
async function signIn(service, base, email) {
  await post(base, "/auth/magic-link", { email, client: "web" });
  await service.line(new RegExp(`sign-in link for ${email} `));
  const token = new URL(await service.line(/^http:\/\/.*\/auth\/callback\?/)).searchParams.get("token");
  return post(base, "/auth/verify", { token, deviceId: randomUUID(), deviceName: "bench", platform: "web" });
}

function connect(base, session) {
  const socket = new WebSocket(`${base.replace("http", "ws")}/sync?access_token=${session.accessToken}`);
  const handlers = [];
  socket.on("message", (data) => {
    const message = JSON.parse(data.toString());
    for (const handler of handlers) handler(message);
  });
  return new Promise((resolve, reject) => {
    socket.once("error", reject);
    socket.once("open", () => {
      socket.send(JSON.stringify({ type: "hello", deviceId: session.deviceId, lastSeq: 0, schemaVersion: 1 }));
      handlers.push(function onWelcome(message) {
        if (message.type !== "welcome") return;
        handlers.splice(handlers.indexOf(onWelcome), 1);
        resolve({ socket, handlers });
      });
    });
  });
}

let wall = Date.now();
function pushOf(session) {
  const batchId = randomUUID();
  const changes = [];
  let counter = 0;
  const clock = () => `${wall.toString(16).padStart(12, "0")}-${(counter++).toString(16).padStart(4, "0")}-${session.deviceId}`;
  for (let row = 0; row < ROWS_PER_PUSH; row += 1) {
    const rowId = randomUUID();
    const cell = (column, value) => changes.push({
      id: randomUUID(), table: "tasks", rowId, column, value, hlc: clock(), deviceId: session.deviceId, actor: session.userId, batchId,
    });
    cell("created_at", wall);
    for (const column of COLUMNS) cell(column, column === "updated_at" ? wall : `${column} ${row}`);
  }
  wall += 1;
  return JSON.stringify({ type: "push", changes });
}

async function run(pusher, receiver, session, pushes) {
  const prepared = Array.from({ length: pushes }, () => pushOf(session));
  const expected = pushes * CHANGES_PER_PUSH;
  let relayed = 0;
  let ackWait;
  const done = new Promise((resolve) => {
    receiver.handlers.push(function onChanges(message) {
      if (message.type !== "changes") return;
      relayed += message.changes.length;
      if (relayed >= expected) {
        receiver.handlers.splice(receiver.handlers.indexOf(onChanges), 1);
        resolve();
      }
    });
  });
  pusher.handlers.push((message) => {
    if (message.type === "ack") ackWait?.();
    if (message.type === "reject") throw new Error("push rejected");
  });
  const started = process.hrtime.bigint();
  for (const push of prepared) {
    const acked = new Promise((resolve) => (ackWait = resolve));
    pusher.socket.send(push);
    await acked;
  }
  await done;
  pusher.handlers.length = 0;
  return Number(process.hrtime.bigint() - started) / 1e9;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function measure(label, dataArgs) {
  const service = startService(dataArgs);
  try {
    const listening = await service.line(/listening on /);
    const base = listening.match(/http:\/\/[^ ]+/)[0];
    const email = `bench-${randomUUID()}@example.com`;
    const first = await signIn(service, base, email);
    const second = await signIn(service, base, email);
    const pusher = await connect(base, first);
    const receiver = await connect(base, second);
    await run(pusher, receiver, first, WARMUP_PUSHES);
    const rates = [];
    const cpuPerChange = [];
    for (let index = 0; index < RUNS; index += 1) {
      const cpuBefore = cpuSeconds(service.child.pid);
      const seconds = await run(pusher, receiver, first, MEASURED_PUSHES);
      const cpu = cpuSeconds(service.child.pid) - cpuBefore;
      const changes = MEASURED_PUSHES * CHANGES_PER_PUSH;
      rates.push(changes / seconds);
      cpuPerChange.push((cpu / changes) * 1e6);
    }
    pusher.socket.close();
    receiver.socket.close();
    const format = (values, digits) => `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;
    console.log(`| ${label} | ${format(rates, 0)} | ${format(cpuPerChange, 1)} |`);
  } finally {
    service.child.kill("SIGTERM");
  }
}

const directory = mkdtempSync(join(tmpdir(), "devservice-bench-"));
try {
  console.log(`${RUNS} runs of ${MEASURED_PUSHES} pushes x ${CHANGES_PER_PUSH} changes; median (min–max)`);
  console.log("| data | changes/s end to end | service CPU µs per change |");
  console.log("|---|---|---|");
  await measure("SQLite file (WAL)", ["--data", join(directory, "bench.sqlite3")]);
  await measure("in memory", ["--memory"]);
} finally {
  rmSync(directory, { recursive: true, force: true });
}
