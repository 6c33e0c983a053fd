import { Navigate, useNavigate } from "@tanstack/react-router";
import { PageHeader } from "../rows/pageFurniture";
import { SegmentedControl } from "../ui/controls";
import { AccountSettings } from "./AccountSettings";
import { AppearanceSettings } from "./AppearanceSettings";
import { DesktopSettings } from "./DesktopSettings";
import { DevicesSettings } from "./DevicesSettings";
import { ExportSettings } from "./ExportSettings";
import { defaultSettingsTab, visibleSettingsTab, visibleSettingsTabs, type SettingsTab } from "./settingsTabs";
import "./settings.css";

const tabContent: Record<SettingsTab, () => React.JSX.Element> = {
  appearance: AppearanceSettings,
  account: AccountSettings,
  export: ExportSettings,
  devices: DevicesSettings,
  desktop: DesktopSettings,
};

export function SettingsPage({ tab: requested }: { tab: string }) {
  const navigate = useNavigate();
  const tab = visibleSettingsTab(requested);
  if (tab === undefined)
    return <Navigate to="/settings/$tab" params={{ tab: defaultSettingsTab }} replace />;
  const Content = tabContent[tab];
  return (
    <div className="page">
      <PageHeader
        title="Settings"
        actions={
          <SegmentedControl<SettingsTab>
            label="Settings section"
            value={tab}
            options={visibleSettingsTabs()}
            onChange={(next) => void navigate({ to: "/settings/$tab", params: { tab: next } })}
          />
        }
      />
      <div className="page-scroll">
        <div className="settings-column">
          <Content key={tab} />
        </div>
      </div>
    </div>
  );
}
