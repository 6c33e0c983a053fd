import { isDesktop } from "../shell/desktop";

export type SettingsTab = "appearance" | "account" | "export" | "devices" | "desktop";

export const defaultSettingsTab: SettingsTab = "appearance";

const allTabs: readonly { value: SettingsTab; label: string }[] = [
  { value: "appearance", label: "Appearance" },
  { value: "account", label: "Account" },
  { value: "export", label: "Export" },
  { value: "devices", label: "Devices" },
  { value: "desktop", label: "Desktop" },
];

/** The Desktop tab exists only inside the desktop shell. */
export function visibleSettingsTabs(onDesktop: boolean = isDesktop()): readonly { value: SettingsTab; label: string }[] {
  return onDesktop ? allTabs : allTabs.filter((tab) => tab.value !== "desktop");
}

export function visibleSettingsTab(path: string, onDesktop: boolean = isDesktop()): SettingsTab | undefined {
  return visibleSettingsTabs(onDesktop).find((tab) => tab.value === path)?.value;
}
