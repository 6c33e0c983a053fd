import { useEffect, useState } from "react";
import { isLaunchAtLoginEnabled, isMacOS, setLaunchAtLogin } from "../shell/desktop";
import { Button, Checkbox } from "../ui/controls";
import { SettingsRow } from "./SettingsRow";
import { runUpdateCheck, updateResultText, useUpdateProgress, type UpdateProgress } from "./updateCheck";

/** What the shell registers: Command+Shift+Space on macOS, Control+Shift+Space elsewhere. */
export function quickAddShortcutText(onMacOS: boolean = isMacOS()): string {
  return onMacOS ? "⌘⇧Space" : "Ctrl+Shift+Space";
}

async function readLaunchAtLogin(): Promise<boolean> {
  return isLaunchAtLoginEnabled().catch(() => false);
}

function LaunchAtLoginRow() {
  const [isOn, setIsOn] = useState(false);
  useEffect(() => {
    let isLive = true;
    void readLaunchAtLogin().then((enabled) => {
      if (isLive) setIsOn(enabled);
    });
    return () => {
      isLive = false;
    };
  }, []);

  // A write that fails would leave a tick that is not true: show what the system holds then.
  function change(next: boolean): void {
    setIsOn(next);
    setLaunchAtLogin(next).catch(async () => setIsOn(await readLaunchAtLogin()));
  }

  return (
    <SettingsRow label="Launch at login">
      <Checkbox checked={isOn} label="Launch at login" onChange={change} />
    </SettingsRow>
  );
}

function progressText(progress: UpdateProgress): string | undefined {
  switch (progress.phase) {
    case "checking":
      return "Checking for updates…";
    case "downloading":
      return `Downloading version ${progress.version}…`;
    case "installing":
      return `Installing version ${progress.version}…`;
    case "idle":
      return undefined;
  }
}

function DownloadBar({ progress }: { progress: UpdateProgress }) {
  if (progress.phase !== "downloading") return null;
  const label = `Downloading version ${progress.version}`;
  // Without a length the bar has no value, which reads as indeterminate.
  if (progress.total === undefined)
    return <div role="progressbar" aria-label={label} className="settings-progress-bar settings-progress-indeterminate" />;
  const received = Math.min(progress.received, progress.total);
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={progress.total}
      aria-valuenow={received}
      className="settings-progress-bar"
    >
      <div className="settings-progress-fill" style={{ width: `${(100 * received) / progress.total}%` }} />
    </div>
  );
}

function UpdatesRow() {
  const progress = useUpdateProgress();
  const [isWatching, setIsWatching] = useState(false);
  const [message, setMessage] = useState("Updates");

  async function check(): Promise<void> {
    setIsWatching(true);
    const result = await runUpdateCheck();
    setIsWatching(false);
    setMessage(updateResultText(result));
  }

  const running = isWatching ? progressText(progress) : undefined;
  return (
    <SettingsRow
      label={
        <span className="settings-progress" aria-live="polite">
          <span>{running ?? message}</span>
          {isWatching && <DownloadBar progress={progress} />}
        </span>
      }
    >
      <Button disabled={isWatching} onClick={() => void check()}>
        Check for updates
      </Button>
    </SettingsRow>
  );
}

export function DesktopSettings() {
  return (
    <>
      <LaunchAtLoginRow />
      <SettingsRow label="Quick add anywhere">
        <span className="settings-shortcut">{quickAddShortcutText()}</span>
      </SettingsRow>
      <UpdatesRow />
    </>
  );
}
