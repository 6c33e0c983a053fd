import { useEffect, useState, type KeyboardEvent } from "react";
import { Button } from "../ui/controls";
import { Dialog } from "../ui/Dialog";
import { useStore } from "../ui/store";
import type { Scope } from "./occurrenceRows";
import { registerScopePrompt, resolveScope, scopeOptions, scopePromptStore, type ScopeAction } from "./scopePrompt";
import "./scopePrompt.css";

function ScopeQuestion({ action }: { action: ScopeAction }) {
  // A fresh component per question, so each opening starts at "This event".
  const [selected, setSelected] = useState<Scope>("this");
  const confirmOnEnter = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    resolveScope(selected);
  };
  const isEdit = action === "edit";
  return (
    <Dialog
      isOpen
      onOpenChange={(isOpen) => {
        if (!isOpen) resolveScope(undefined);
      }}
      title={isEdit ? "Edit repeating event" : "Delete repeating event"}
      footer={
        <>
          <Button onClick={() => resolveScope(undefined)}>Cancel</Button>
          <Button variant={isEdit ? "primary" : "danger"} onClick={() => resolveScope(selected)}>
            {isEdit ? "Save" : "Delete"}
          </Button>
        </>
      }
    >
      <div role="radiogroup" aria-label="Apply to" className="scope-options" onKeyDown={confirmOnEnter}>
        {scopeOptions.map(({ scope, label }) => (
          <label key={scope} className="scope-option">
            <input
              type="radio"
              name="scope"
              value={scope}
              checked={selected === scope}
              onChange={() => setSelected(scope)}
            />
            {label}
          </label>
        ))}
      </div>
    </Dialog>
  );
}

/** Hosts the scope question of the window; mounted once, by the main window's layout. */
export function ScopePrompt() {
  const action = useStore(scopePromptStore, (state) => state.action);
  const question = useStore(scopePromptStore, (state) => state.question);
  useEffect(() => registerScopePrompt(), []);
  if (action === undefined) return null;
  return <ScopeQuestion key={question} action={action} />;
}
