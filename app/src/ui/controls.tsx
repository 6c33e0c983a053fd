import type { LucideIcon } from "lucide-react";
import { Check } from "lucide-react";
import type { ButtonHTMLAttributes, InputHTMLAttributes, MouseEvent } from "react";

function classes(...names: (string | undefined | false)[]): string {
  return names.filter(Boolean).join(" ");
}

export type ButtonVariant = "default" | "primary" | "quiet" | "danger";

export function Button({
  variant = "default",
  className,
  type = "button",
  ...attributes
}: ButtonHTMLAttributes<HTMLButtonElement> & { variant?: ButtonVariant }) {
  return <button type={type} className={classes("ui-button", `ui-button-${variant}`, className)} {...attributes} />;
}

export function Icon({ icon: Glyph, size = 16 }: { icon: LucideIcon; size?: number }) {
  return <Glyph size={size} strokeWidth={1.5} aria-hidden="true" focusable="false" />;
}

export function Input({ className, ...attributes }: InputHTMLAttributes<HTMLInputElement>) {
  return <input className={classes("ui-input", className)} {...attributes} />;
}

export function Checkbox({
  checked,
  label,
  onChange,
}: {
  checked: boolean;
  label: string;
  onChange(checked: boolean): void;
}) {
  const toggle = (event: MouseEvent<HTMLButtonElement>): void => {
    // A checkbox inside a clickable row must not also open the row.
    event.stopPropagation();
    onChange(!checked);
  };
  return (
    <button type="button" role="checkbox" aria-checked={checked} aria-label={label} className="ui-checkbox" onClick={toggle}>
      {checked && <Icon icon={Check} size={12} />}
    </button>
  );
}

export interface SegmentOption<T extends string> {
  value: T;
  label: string;
}

export function SegmentedControl<T extends string>({
  value,
  options,
  label,
  onChange,
}: {
  value: T;
  options: readonly SegmentOption<NoInfer<T>>[];
  label: string;
  onChange(value: NoInfer<T>): void;
}) {
  return (
    <div role="radiogroup" aria-label={label} className="ui-segmented">
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          className="ui-segment"
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
