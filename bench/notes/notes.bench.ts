// A 1 MB note in Node with the real yjs: its Markdown and plain text, its stored size, and the
// apply of one remote update to it. Figures go to stdout; bench/README.md keeps the latest ones.
import { expect, it } from "vitest";
import * as Y from "yjs";
import { noteDocumentTree } from "../../app/src/notes/noteDocumentTree";
import { noteMarkdown, notePlainText } from "../../app/src/notes/noteMarkdown";
import { largeNoteDoc } from "../../app/tests/support/largeNote";

const format = (ms: number) => ms.toFixed(ms < 1 ? 3 : 1);

function timed(runs: number, body: () => unknown): string {
  for (let i = 0; i < 3; i += 1) body();
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    (globalThis as { gc?: () => void }).gc?.();
    const began = performance.now();
    body();
    times.push(performance.now() - began);
  }
  times.sort((a, b) => a - b);
  const at = (share: number) => times[Math.min(times.length - 1, Math.floor(times.length * share))]!;
  return `median ${format(at(0.5))} ms, p95 ${format(at(0.95))} ms (${format(times[0]!)}–${format(times.at(-1)!)}), ${runs} runs`;
}

it("Markdown and plain text of a 1 MB note", () => {
  const doc = largeNoteDoc();
  const plain = notePlainText(doc);
  const stored = Y.encodeStateAsUpdate(doc).byteLength;
  console.log(`note: ${(plain.length / 1e6).toFixed(2)} M characters of text, stored update ${(stored / 1e6).toFixed(2)} MB`);
  expect(plain.length).toBeGreaterThan(900_000);
  expect(noteMarkdown(doc)).toContain("| r0 c0 |");
  console.log(`noteMarkdown: ${timed(21, () => noteMarkdown(doc))}`);
  console.log(`notePlainText: ${timed(21, () => notePlainText(doc))}`);
  // Both start from the document's tree; this is that step alone.
  console.log(`noteDocumentTree: ${timed(21, () => noteDocumentTree(doc))}`);
});

it("one remote update applied to a 1 MB note", () => {
  const local = largeNoteDoc();
  const remote = new Y.Doc();
  Y.applyUpdate(remote, Y.encodeStateAsUpdate(local));
  // Each run applies a fresh one-character edit typed on the other device in the middle of the note.
  const fragment = remote.getXmlFragment("default");
  let index = Math.floor(fragment.length / 2);
  while ((fragment.get(index) as Y.XmlElement).nodeName !== "paragraph") index += 1;
  const middle = fragment.get(index) as Y.XmlElement;
  const run = middle.get(0) as Y.XmlText;
  const updates: Uint8Array[] = [];
  remote.on("update", (update: Uint8Array) => updates.push(update));
  for (let i = 0; i < 60; i += 1) run.insert(3, "x");
  let next = 0;
  console.log(`remote update apply: ${timed(57, () => Y.applyUpdate(local, updates[next++]!))}`);
  expect(notePlainText(local)).toBe(notePlainText(remote));
});
