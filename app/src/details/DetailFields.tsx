import type { ReactNode } from "react";
import type { Area } from "../database/entities";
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
      <select className="detail-select" value={shown} onChange={(event) => onChange(event.target.value || undefined)}>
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
      <select className="detail-select" value={value} onChange={(event) => onChange(presetNamed(event.target.value) ?? value)}>
        {choices.map((preset) => (
          <option key={preset.value} value={preset.value}>
            {preset.label}
          </option>
        ))}
      </select>
    </DetailField>
  );
}
