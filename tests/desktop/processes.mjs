// The processes a program runs: itself and everything it started (web and network processes).
import { readdirSync, readFileSync } from "node:fs";

function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  // The name may hold spaces and brackets; the fields after it are plain numbers.
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

/** Whether `pid` is a live process (an ended one left unreaped counts as ended). */
export function isRunning(pid) {
  try {
    return statFields(pid)[0] !== "Z";
  } catch {
    return false;
  }
}

/** `pid` and its descendants, as { pid, name } (a process that ends meanwhile is left out). */
export function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(statFields(entry)[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // ended meanwhile
    }
  }
  const tree = [];
  for (const queue = [pid]; queue.length > 0; ) {
    const member = queue.shift();
    try {
      tree.push({ pid: member, name: readFileSync(`/proc/${member}/comm`, "utf8").trim() });
      queue.push(...(children.get(member) ?? []));
    } catch {
      // ended meanwhile
    }
  }
  return tree;
}

/** User and system CPU time a process has used, in clock ticks; 0 once it has ended. */
export function cpuTicks(pid) {
  try {
    const fields = statFields(pid);
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}
