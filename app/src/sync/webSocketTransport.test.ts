// The transport over a scripted socket: the browser's WebSocket is the platform boundary here.
import { describe, expect, it } from "vitest";
import type { TransportHandlers } from "./engine";
import { socketUrlResolver } from "./userSyncEngine";
import { webSocketTransport, type SocketLike } from "./webSocketTransport";

class ScriptedSocket implements SocketLike {
  binaryType = "blob";
  readyState = 0;
  sent: (string | Uint8Array)[] = [];
  closeCalls = 0;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  constructor(readonly url: string) {}
  send(data: string | Uint8Array) {
    this.sent.push(data);
  }
  close() {
    this.closeCalls += 1;
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
}

function recorder() {
  const events: string[] = [];
  const handlers: TransportHandlers = {
    onOpen: () => events.push("open"),
    onMessage: (value) => events.push(`message ${JSON.stringify(value)}`),
    onBinary: (bytes) => events.push(`binary ${[...bytes].join(",")}`),
    onClose: () => events.push("close"),
  };
  return { events, handlers };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function connected() {
  const sockets: ScriptedSocket[] = [];
  const { events, handlers } = recorder();
  const handle = webSocketTransport({
    resolveUrl: async () => "ws://service/sync?access_token=t",
    createSocket: (url) => {
      const socket = new ScriptedSocket(url);
      sockets.push(socket);
      return socket;
    },
  }).open(handlers);
  await settle();
  const socket = sockets[0]!;
  socket.open();
  return { socket, events, handle };
}

describe("WebSocket transport", () => {
  it("asks for array buffers and sorts what arrives into JSON values and bytes", async () => {
    const { socket, events } = await connected();
    expect(socket.binaryType).toBe("arraybuffer");
    socket.onmessage!({ data: '{"type":"revoked"}' });
    socket.onmessage!({ data: new Uint8Array([1, 2, 3]).buffer });
    expect(events).toEqual(["open", 'message {"type":"revoked"}', "binary 1,2,3"]);
  });

  it.each([
    ["text that is not JSON", (socket: ScriptedSocket) => socket.onmessage!({ data: "not json" })],
    ["a socket error", (socket: ScriptedSocket) => socket.onerror!({})],
  ])("%s closes the socket and reports one close", async (_, happen) => {
    const { socket, events } = await connected();
    happen(socket);
    socket.onclose!({});
    expect(socket.closeCalls).toBe(1);
    expect(events).toEqual(["open", "close"]);
  });

  it("sends JSON text and copies of bytes only while open, and reports nothing after close", async () => {
    const { socket, events, handle } = await connected();
    const bytes = new Uint8Array([9]);
    handle.send({ type: "note-open", id: "n" });
    handle.sendBinary(bytes);
    bytes[0] = 0;
    expect(socket.sent).toEqual(['{"type":"note-open","id":"n"}', new Uint8Array([9])]);
    handle.close();
    handle.send({ type: "note-close", id: "n" });
    socket.onclose!({});
    expect(socket.sent).toHaveLength(2);
    expect(events).toEqual(["open"]);
  });

  it("a failing address step reports a close; a close before it resolves opens nothing", async () => {
    const created: string[] = [];
    const createSocket = (url: string) => {
      created.push(url);
      return new ScriptedSocket(url);
    };
    const failing = recorder();
    webSocketTransport({ resolveUrl: () => Promise.reject(new Error("no access token: offline")), createSocket }).open(
      failing.handlers,
    );
    const closing = recorder();
    webSocketTransport({ resolveUrl: async () => "ws://service/sync", createSocket })
      .open(closing.handlers)
      .close();
    await settle();
    expect(failing.events).toEqual(["close"]);
    expect(closing.events).toEqual([]);
    expect(created).toEqual([]);
  });

  it("the address carries a fresh token, or fails with the token's reason", async () => {
    let outcome: { ok: true; token: string } | { ok: false; reason: string } = { ok: true, token: "a b" };
    const resolve = socketUrlResolver({
      getAccessToken: async () => outcome,
      syncSocketUrl: (token) => `ws://service/sync?access_token=${encodeURIComponent(token)}`,
    });
    expect(await resolve()).toBe("ws://service/sync?access_token=a%20b");
    outcome = { ok: false, reason: "ended" };
    await expect(resolve()).rejects.toThrow("no access token: ended");
  });
});
