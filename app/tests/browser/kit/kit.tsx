// Test-only page: the UI kit's controls with recording callbacks, and the main layout's key
// handler with recording actions, so browser tests can drive them with real input.
import "../../../src/ui/tokens.css";
import "../../../src/ui/kit.css";
import { Plus } from "lucide-react";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { Checkbox, Input, SegmentedControl } from "../../../src/ui/controls";
import { Dialog } from "../../../src/ui/Dialog";
import { createShortcutHandler } from "../../../src/ui/globalShortcuts";
import { IconButton } from "../../../src/ui/IconButton";
import { Menu } from "../../../src/ui/Menu";
import { ToastHost } from "../../../src/ui/ToastHost";
import { showToast } from "../../../src/ui/toasts";

declare global {
  interface Window {
    __kit: { log: string[] };
  }
}

window.__kit = { log: [] };
const record = (entry: string): void => {
  window.__kit.log.push(entry);
};

const shortcuts = createShortcutHandler({
  navigate: (path) => record(`navigate ${path}`),
  openPalette: () => record("palette"),
  openQuickAdd: () => record("quick-add"),
  clearSelection: () => record("clear-selection"),
  today: () => "2026-03-10",
});
window.addEventListener("keydown", shortcuts.onKeyDown);

function Kit() {
  const [isDialogOpen, setDialogOpen] = useState(false);
  const [isChecked, setChecked] = useState(false);
  const [mode, setMode] = useState<"day" | "week">("week");
  return (
    <div>
      <Input aria-label="Text field" />
      <div onClick={() => record("row clicked")}>
        <Checkbox
          checked={isChecked}
          label="Done"
          onChange={(checked) => {
            record(`checked ${String(checked)}`);
            setChecked(checked);
          }}
        />
      </div>
      <SegmentedControl
        label="View"
        value={mode}
        options={[
          { value: "day", label: "Day" },
          { value: "week", label: "Week" },
        ]}
        onChange={setMode}
      />
      <IconButton icon={Plus} label="New task" onClick={() => record("new task")} />
      <Menu
        label="More"
        trigger={<button type="button">…</button>}
        items={[
          { label: "Rename", onSelect: () => record("rename"), shortcut: "R" },
          { label: "Delete", onSelect: () => record("delete"), isDanger: true },
        ]}
      />
      <button type="button" onClick={() => setDialogOpen(true)}>
        Open dialog
      </button>
      <button
        type="button"
        onClick={() => showToast({ message: "Task deleted", actionLabel: "Undo", onAction: () => record("undo") })}
      >
        Show toast
      </button>
      <Dialog
        isOpen={isDialogOpen}
        onOpenChange={(isOpen) => {
          record(`dialog ${String(isOpen)}`);
          setDialogOpen(isOpen);
        }}
        title="Delete area"
        footer={<button type="button">Confirm</button>}
      >
        <p>Its tasks stay.</p>
      </Dialog>
      <ToastHost />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Kit />);
