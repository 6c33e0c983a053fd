import type { KeyboardEvent, ReactNode } from "react";
import type { Area } from "../database/entities";
import { Button, Input } from "../ui/controls";
import { isEnterKey } from "../ui/keyboard";
import { repeatPresets, type RepeatPreset } from "./repeatPresets";

export function DetailField({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="detail-field">
      <span className="detail-field-label">{label}</span>
      {children}
    </label>
  );
}

/** An area the list no longer has (deleted) shows as "None" but stays the value until changed. */
export function AreaSelect({
  areas,
  value,
  onChange,
}: {
  areas: readonly Area[];
  value: string | undefined;
  onChange(areaId: string | undefined): void;
}) {
  const shown = value !== undefined && areas.some((area) => area.id === value) ? value : "";
  return (
    <DetailField label="Area">
      <select className="ui-input detail-select" value={shown} onChange={(event) => onChange(event.target.value || undefined)}>
        <option value="">None</option>
        {areas.map((area) => (
          <option key={area.id} value={area.id}>
            {area.name}
          </option>
        ))}
      </select>
    </DetailField>
  );
}

function presetNamed(text: string): RepeatPreset | undefined {
  return repeatPresets.find((preset) => preset.value === text)?.value;
}

export function RepeatSelect({ value, onChange }: { value: RepeatPreset; onChange(preset: RepeatPreset): void }) {
  const choices = repeatPresets.filter((preset) => preset.value !== "custom" || value === "custom");
  return (
    <DetailField label="Repeat">
      <select className="ui-input detail-select" value={value} onChange={(event) => onChange(presetNamed(event.target.value) ?? value)}>
        {choices.map((preset) => (
          <option key={preset.value} value={preset.value}>
            {preset.label}
          </option>
        ))}
      </select>
    </DetailField>
  );
}

/** The form's first field; Enter saves, unless an input method is composing. */
export function DetailTitle({ value, onChange, onSave }: { value: string; onChange(title: string): void; onSave(): void }) {
  const saveOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!isEnterKey(event.nativeEvent)) return;
    event.preventDefault();
    onSave();
  };
  return (
    <Input className="detail-title" aria-label="Title" value={value} onChange={(event) => onChange(event.target.value)} onKeyDown={saveOnEnter} />
  );
}

export function DetailActions({
  isBusy,
  canSave,
  onDelete,
  onSave,
}: {
  isBusy: boolean;
  canSave: boolean;
  onDelete(): void;
  onSave(): void;
}) {
  return (
    <div className="detail-actions">
      <Button variant="danger" onClick={onDelete} disabled={isBusy}>
        Delete
      </Button>
      <Button variant="primary" onClick={onSave} disabled={!canSave || isBusy}>
        Save
      </Button>
    </div>
  );
}
