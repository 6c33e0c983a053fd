// Test-only page: the Desktop tab with the shell's launch-at-login and updater commands standing
// in at the page boundary. The test answers each updater call and sends its progress events.
import "../../../src/ui/tokens.css";
import "../../../src/ui/kit.css";
import "../../../src/shell/layout.css";
import "../../../src/settings/settings.css";
import { createRoot } from "react-dom/client";
import { DesktopSettings } from "../../../src/settings/DesktopSettings";
import { runUpdateCheck } from "../../../src/settings/updateCheck";

type Handler = (payload: unknown) => void;

interface PendingCall {
  command: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

interface FakeShell {
  launchAtLogin: boolean;
  refusesAutostartWrites: boolean;
  calls: string[];
  pending: PendingCall[];
  answer(command: string, value: unknown): void;
  refuse(command: string, reason: string): void;
  progress(payload: unknown): void;
  automaticCheck(): void;
}

declare global {
  interface Window {
    __shell: FakeShell;
  }
}

const handlers = new Map<string, Set<Handler>>();

function take(command: string): PendingCall {
  const index = window.__shell.pending.findIndex((call) => call.command === command);
  if (index < 0) throw new Error(`no pending ${command}`);
  return window.__shell.pending.splice(index, 1)[0]!;
}

window.__shell = {
  launchAtLogin: true,
  refusesAutostartWrites: false,
  calls: [],
  pending: [],
  answer: (command, value) => take(command).resolve(value),
  refuse: (command, reason) => take(command).reject(reason),
  progress: (payload) => handlers.get("updater://progress")?.forEach((handler) => handler(payload)),
  automaticCheck: () => void runUpdateCheck(),
};

window.__webshell = {
  label: "main",
  invoke(command, args) {
    const shell = window.__shell;
    shell.calls.push(command);
    if (command === "plugin:autostart|is_enabled") return Promise.resolve(shell.launchAtLogin);
    if (command === "plugin:autostart|enable" || command === "plugin:autostart|disable") {
      if (shell.refusesAutostartWrites) return Promise.reject("cannot write the autostart entry");
      shell.launchAtLogin = command.endsWith("enable");
      return Promise.resolve(null);
    }
    return new Promise((resolve, reject) => shell.pending.push({ command, args, resolve, reject }));
  },
  async listen(event, handler) {
    const set = handlers.get(event) ?? new Set<Handler>();
    set.add(handler);
    handlers.set(event, set);
    return () => set.delete(handler);
  },
};

createRoot(document.getElementById("root")!).render(
  <div className="settings-column">
    <DesktopSettings />
  </div>,
);
