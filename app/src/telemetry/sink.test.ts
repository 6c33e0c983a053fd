import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installMemoryStorage } from "../../tests/support/memoryStorage";
import { onShareUsageChange, setSharingUsage, shareUsageKey, isSharingUsage } from "./shareUsage";
import { reportAppError, setTelemetrySink, stackLines, trackEvent, trackPageview, type TelemetrySink } from "./sink";

function recordingSink() {
  const calls: [string, unknown][] = [];
  const sink: TelemetrySink = {
    capture: (event) => void calls.push(["capture", event]),
    capturePageview: (routeId) => void calls.push(["pageview", routeId]),
    captureError: (summary) => void calls.push(["error", summary]),
  };
  return { sink, calls };
}

beforeEach(() => {
  installMemoryStorage();
});
afterEach(() => setTelemetrySink(undefined));

describe("usage-sharing choice", () => {
  it("is on unless stored off, and tells listeners of each change in order", () => {
    expect(isSharingUsage()).toBe(true);
    localStorage.setItem(shareUsageKey, "anything");
    expect(isSharingUsage()).toBe(true);
    const heard: string[] = [];
    const stopFirst = onShareUsageChange((on) => heard.push(`first ${on}`));
    onShareUsageChange((on) => heard.push(`second ${on}`));
    setSharingUsage(false);
    expect(localStorage.getItem(shareUsageKey)).toBe("off");
    expect(isSharingUsage()).toBe(false);
    stopFirst();
    setSharingUsage(true);
    expect(localStorage.getItem(shareUsageKey)).toBeNull();
    expect(heard).toEqual(["first false", "second false", "second true"]);
  });
});

describe("the gate", () => {
  it.each([
    { hasSink: true, sharing: true, reaches: true },
    { hasSink: true, sharing: false, reaches: false },
    { hasSink: false, sharing: true, reaches: false },
    { hasSink: false, sharing: false, reaches: false },
  ])("sink $hasSink, sharing $sharing: every kind of report reaches the sink: $reaches", ({ hasSink, sharing, reaches }) => {
    const { sink, calls } = recordingSink();
    if (hasSink) setTelemetrySink(sink);
    setSharingUsage(sharing);
    trackEvent({ name: "item_created", type: "task" });
    trackPageview("/today");
    reportAppError(new TypeError("x"));
    expect(calls.map(([kind]) => kind)).toEqual(reaches ? ["capture", "pageview", "error"] : []);
  });

  it("reads the stored choice at every report, so another window's change counts at once", () => {
    const { sink, calls } = recordingSink();
    setTelemetrySink(sink);
    localStorage.setItem(shareUsageKey, "off");
    trackEvent({ name: "sync_error" });
    localStorage.removeItem(shareUsageKey);
    trackEvent({ name: "sync_error" });
    expect(calls).toEqual([["capture", { name: "sync_error" }]]);
  });
});

describe("reportAppError", () => {
  it.each([
    { thrown: Object.assign(new TypeError("secret@example.com"), { stack: "TypeError: secret@example.com\n    at f (app.js:1:2)" }), summary: { name: "TypeError", stack: "    at f (app.js:1:2)" } },
    { thrown: Object.assign(new Error("m"), { stack: undefined }), summary: { name: "Error" } },
    { thrown: "a plain text", summary: { name: "NonError" } },
    { thrown: undefined, summary: { name: "NonError" } },
  ])("reports $summary.name with frame lines only", ({ thrown, summary }) => {
    const { sink, calls } = recordingSink();
    setTelemetrySink(sink);
    reportAppError(thrown);
    expect(calls).toEqual([["error", summary]]);
  });
});

describe("stackLines", () => {
  it.each([
    {
      engine: "V8",
      stack: "TypeError: Cannot read properties of undefined (reading 'title')\n    at NotePage (https://app/assets/index.js:12:34)\n    at https://app/assets/index.js:5:6",
      frames: "    at NotePage (https://app/assets/index.js:12:34)\n    at https://app/assets/index.js:5:6",
    },
    {
      engine: "JavaScriptCore",
      stack: "NotePage@app://localhost/assets/index.js:12:34\n@app://localhost/assets/index.js:5:6\nglobal code",
      frames: "NotePage@app://localhost/assets/index.js:12:34\n@app://localhost/assets/index.js:5:6",
    },
    {
      engine: "Firefox, message in a frame-like line",
      stack: "onClick@http://127.0.0.1/assets/index.js:1:2\nsecret words in a line\nnote title@example.com",
      frames: "onClick@http://127.0.0.1/assets/index.js:1:2",
    },
  ])("keeps $engine frame lines only", ({ stack, frames }) => {
    expect(stackLines(stack)).toBe(frames);
  });

  it("leaves an absent stack absent", () => {
    expect(stackLines(undefined)).toBeUndefined();
  });
});
