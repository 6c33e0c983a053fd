import { setTheme, useTheme, type Theme } from "../shell/theme";
import { SegmentedControl } from "../ui/controls";
import { SettingsRow } from "./SettingsRow";

const themeOptions = [
  { value: "system", label: "System" },
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
] as const satisfies readonly { value: Theme; label: string }[];

export function AppearanceSettings() {
  return (
    <SettingsRow label="Theme">
      <SegmentedControl<Theme> label="Theme" value={useTheme()} options={themeOptions} onChange={setTheme} />
    </SettingsRow>
  );
}
