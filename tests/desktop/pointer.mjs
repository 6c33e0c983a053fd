// The real X pointer over a window of the program, through xdotool.
import { execFileSync } from "node:child_process";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function xdotool(...args) {
  return execFileSync("xdotool", args.map(String), { encoding: "utf8", timeout: 30000 }).trim();
}

/**
 * The active window and where the page's origin lies in it: the pointer is moved once and the
 * page's own pointermove tells the offset between X coordinates and the page's.
 */
export async function locatePage(app) {
  await app.eval(`
    window.__pointer = undefined;
    window.addEventListener("pointermove", (event) => { window.__pointer = [event.clientX, event.clientY]; });
    return true;`);
  const windowId = xdotool("getactivewindow");
  xdotool("mousemove", "--window", windowId, 300, 300);
  await sleep(100);
  xdotool("mousemove", "--window", windowId, 301, 301);
  const [seenX, seenY] = await app.waitFor(() => app.eval("return window.__pointer ?? null"), "the page to see the pointer");
  return { windowId, offset: { x: 301 - seenX, y: 301 - seenY } };
}
