import { useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { Button, Input } from "../ui/controls";
import { isComposingKey } from "../ui/keyboard";
import { areaColor, areaColorChoices, type AreaColorName } from "./areas";
import "./areas.css";

const arrowSteps: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

/**
 * Names a new area and picks its colour. It never clears itself, and ignores a second submit while
 * the first is still being handled, so a quick double Enter makes one area.
 */
export function NewAreaForm({
  submitLabel,
  onSubmit,
}: {
  submitLabel: string;
  onSubmit(area: { name: string; color: AreaColorName }): unknown;
}) {
  const [name, setName] = useState("");
  const [color, setColor] = useState<AreaColorName>(areaColorChoices[0]!);
  const [isSubmitting, setSubmitting] = useState(false);
  const inFlight = useRef(false);
  const swatches = useRef<(HTMLButtonElement | null)[]>([]);
  const trimmed = name.trim();

  const submit = async (): Promise<void> => {
    if (trimmed === "" || inFlight.current) return;
    inFlight.current = true;
    setSubmitting(true);
    try {
      await onSubmit({ name: trimmed, color });
    } catch {
      // The caller reports the failure; the name stays for another try.
    } finally {
      inFlight.current = false;
      setSubmitting(false);
    }
  };

  const onFormSubmit = (event: FormEvent<HTMLFormElement>): void => {
    event.preventDefault();
    void submit();
  };

  const onNameKeyDown = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (event.key !== "Enter") return;
    // The form would submit by itself; an input method's Enter only ends its composition.
    event.preventDefault();
    if (!isComposingKey(event.nativeEvent)) void submit();
  };

  const onSwatchKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number): void => {
    const step = arrowSteps[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const next = (index + step + areaColorChoices.length) % areaColorChoices.length;
    setColor(areaColorChoices[next]!);
    swatches.current[next]?.focus();
  };

  return (
    <form className="new-area-form" onSubmit={onFormSubmit}>
      <Input
        autoFocus
        placeholder="Area name"
        aria-label="Area name"
        value={name}
        onChange={(event) => setName(event.target.value)}
        onKeyDown={onNameKeyDown}
      />
      <div role="radiogroup" aria-label="Color" className="new-area-colors">
        {areaColorChoices.map((choice, index) => (
          <button
            key={choice}
            ref={(element) => {
              swatches.current[index] = element;
            }}
            type="button"
            role="radio"
            aria-label={choice}
            aria-checked={choice === color}
            tabIndex={choice === color ? 0 : -1}
            className="new-area-color"
            style={{ background: areaColor(choice) }}
            onClick={() => setColor(choice)}
            onKeyDown={(event) => onSwatchKeyDown(event, index)}
          />
        ))}
      </div>
      <Button type="submit" variant="primary" disabled={trimmed === "" || isSubmitting}>
        {submitLabel}
      </Button>
    </form>
  );
}
