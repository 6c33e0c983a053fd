// Two copies of yjs or prosemirror-model break the editor binding in ways no test sees at once
// (type checks by identity fail), so the tree must hold exactly one of each.
import { execFileSync } from "node:child_process";

const packages = ["yjs", "prosemirror-model"];
const tree = JSON.parse(execFileSync("npm", ["ls", "--json", "--all", ...packages], { encoding: "utf8" }));
const versions = new Map(packages.map((name) => [name, new Set()]));

function visit(node) {
  for (const [name, child] of Object.entries(node.dependencies ?? {})) {
    if (versions.has(name) && child.version !== undefined) versions.get(name).add(child.version);
    visit(child);
  }
}
visit(tree);

let failed = false;
for (const [name, found] of versions) {
  if (found.size !== 1) {
    console.error(`${name}: expected one copy, found ${found.size} (${[...found].join(", ") || "none"})`);
    failed = true;
  } else {
    console.log(`${name}: one copy, ${[...found][0]}`);
  }
}
const failures = [...versions.values()].filter((found) => found.size !== 1).length;
console.log(`${packages.length - failures} passed, ${failures} failed`);
process.exit(failed ? 1 : 0);
