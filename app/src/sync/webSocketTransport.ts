// The engine's transport over a real WebSocket. The address is resolved afresh for every
// connection, because it carries a short-lived access token.
import type { ClientMessage } from "./messages";
import { encodeClientMessage } from "./messages";
import type { Transport, TransportConnection, TransportHandlers } from "./engine";

/** The part of the WebSocket interface used here; the browser's and Node's `ws` both offer it. */
export interface SocketLike {
  binaryType: string;
  readonly readyState: number;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(data: string | Uint8Array): void;
  close(): void;
}

export type SocketFactory = (url: string) => SocketLike;

const openState = 1;

function browserSocket(url: string): SocketLike {
  return new WebSocket(url) as unknown as SocketLike;
}

function toBytes(data: unknown): Uint8Array | undefined {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return undefined;
}

export function webSocketTransport({
  resolveUrl,
  createSocket = browserSocket,
}: {
  resolveUrl: () => Promise<string>;
  createSocket?: SocketFactory;
}): Transport {
  return {
    open(handlers: TransportHandlers): TransportConnection {
      let socket: SocketLike | undefined;
      let isClosed = false;
      let closeReported = false;

      function reportClose(): void {
        if (closeReported || isClosed) return;
        closeReported = true;
        handlers.onClose();
      }

      function connect(url: string): void {
        const opened = createSocket(url);
        socket = opened;
        opened.binaryType = "arraybuffer";
        opened.onopen = () => handlers.onOpen();
        opened.onmessage = ({ data }) => {
          if (typeof data !== "string") {
            const bytes = toBytes(data);
            if (bytes !== undefined) handlers.onBinary(bytes);
            return;
          }
          let value: unknown;
          try {
            value = JSON.parse(data);
          } catch {
            opened.close();
            reportClose();
            return;
          }
          handlers.onMessage(value);
        };
        opened.onclose = () => reportClose();
        opened.onerror = () => {
          opened.close();
          reportClose();
        };
      }

      resolveUrl().then(
        (url) => {
          if (isClosed) return;
          try {
            connect(url);
          } catch {
            reportClose();
          }
        },
        () => reportClose(),
      );

      const isOpen = () => !isClosed && socket !== undefined && socket.readyState === openState;
      return {
        send(message: ClientMessage) {
          if (isOpen()) socket!.send(encodeClientMessage(message));
        },
        sendBinary(bytes: Uint8Array) {
          if (isOpen()) socket!.send(bytes.slice());
        },
        close() {
          isClosed = true;
          socket?.close();
        },
      };
    },
  };
}
