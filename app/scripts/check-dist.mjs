// The shell's policy admits scripts only by the hash of a whole file, so an inline script in the
// build output would silently fail to run inside the desktop window. Fail the build instead.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";

const dist = new URL("../dist/", import.meta.url).pathname;
const problems = [];
function walk(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else if (name.endsWith(".html")) check(path);
  }
}
function check(path) {
  const html = readFileSync(path, "utf8");
  for (const match of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    const attrs = match[1] ?? "";
    const body = match[2] ?? "";
    if (!/\bsrc\s*=/.test(attrs) || body.trim() !== "") problems.push(`${path}: inline script`);
  }
  if (/\son[a-z]+\s*=/i.test(html)) problems.push(`${path}: inline event handler attribute`);
}
walk(dist);
if (problems.length > 0) {
  console.error(problems.join("\n"));
  process.exit(1);
}
