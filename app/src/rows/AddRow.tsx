import { useRef, useState, type KeyboardEvent } from "react";
import { Input } from "../ui/controls";
import { isEnterKey } from "../ui/keyboard";
import "./rows.css";

/**
 * A one-line add field. The text goes to onAdd as typed; the field empties only once onAdd has
 * succeeded, and keeps the text when it fails. Enter does nothing while an add is in flight.
 */
export function AddRow({ placeholder, onAdd }: { placeholder: string; onAdd(text: string): unknown }) {
  const [text, setText] = useState("");
  const isAdding = useRef(false);
  const add = async (typed: string): Promise<void> => {
    isAdding.current = true;
    try {
      await onAdd(typed);
      setText((current) => (current === typed ? "" : current));
    } catch {
      // The caller reports the failure; the text stays for another try.
    } finally {
      isAdding.current = false;
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (!isEnterKey(event.nativeEvent) || text.trim() === "" || isAdding.current) return;
    event.preventDefault();
    void add(text);
  };
  return (
    <Input
      className="add-row"
      placeholder={placeholder}
      aria-label={placeholder}
      value={text}
      onChange={(event) => setText(event.target.value)}
      onKeyDown={onKeyDown}
    />
  );
}
