import { useRef, useState, type KeyboardEvent } from "react";
import { localTimeZone } from "../recurrence/dates";
import { useServices } from "../sync/ServicesProvider";
import { useSave } from "../sync/useSave";
import { loadAreas } from "../tasks/areas";
import { Input } from "../ui/controls";
import { isEnterKey } from "../ui/keyboard";
import { errorText } from "../ui/toasts";
import { createQuickAddItem, type QuickAddResult } from "./createQuickAddItem";
import { parseQuickAdd } from "./parseQuickAdd";
import { quickAddSummary } from "./quickAddSummary";
import "./quickAdd.css";

/**
 * One line, its preview and Enter. Enter is ignored while a save is in flight, so a quick second
 * Enter never makes a second item; a failed save keeps the line and says why until it is edited.
 */
export function QuickAddForm({ onCreated }: { onCreated(result: QuickAddResult): void }) {
  const { db } = useServices();
  const save = useSave();
  const [text, setText] = useState("");
  const [failure, setFailure] = useState<string | undefined>(undefined);
  const [isSaving, setSaving] = useState(false);
  const inFlight = useRef(false);
  const timeZone = localTimeZone();
  const parsed = text.trim() === "" ? undefined : parseQuickAdd({ text, now: Date.now(), timeZone });

  const create = async (): Promise<void> => {
    if (parsed === undefined || inFlight.current) return;
    inFlight.current = true;
    setSaving(true);
    try {
      const areas = await loadAreas(db);
      const result = await createQuickAddItem({ parsed, areas, fallbackAreaId: undefined, now: Date.now(), save });
      onCreated(result);
    } catch (error) {
      setFailure(`Could not add this item: ${errorText(error)}`);
    } finally {
      inFlight.current = false;
      setSaving(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (!isEnterKey(event.nativeEvent)) return;
    event.preventDefault();
    void create();
  };

  return (
    <div className="quick-add" aria-busy={isSaving}>
      <Input
        className="quick-add-input"
        autoFocus
        aria-label="Quick add"
        placeholder="Lunch with Alex tomorrow 12:30pm"
        value={text}
        spellCheck={false}
        autoComplete="off"
        onChange={(event) => {
          setText(event.target.value);
          setFailure(undefined);
        }}
        onKeyDown={onKeyDown}
      />
      {failure !== undefined ? (
        <p className="quick-add-preview quick-add-failure" role="alert">
          {failure}
        </p>
      ) : (
        <p className="quick-add-preview">
          {parsed !== undefined && (
            <>
              <span className="quick-add-preview-title">{parsed.title}</span>
              <span className="quick-add-preview-summary">{`  ·  ${quickAddSummary(parsed, timeZone)}`}</span>
            </>
          )}
        </p>
      )}
    </div>
  );
}
