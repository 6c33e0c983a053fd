import { useState } from "react";
import { Button } from "../ui/controls";
import { Dialog } from "../ui/Dialog";
import { showToast } from "../ui/toasts";
import { deviceDisplayName, lastSignedInText, revokeDevice, useDevices, type Device, type DeviceList } from "./devicesApi";
import { LoadFailedNote } from "./SettingsRow";

const revokeConsequence = " will be signed out and its local data deleted. Unsent changes on it are lost.";

export function DevicesSettings() {
  const { state, reload } = useDevices();
  if (state.kind === "loading") return <p className="settings-note">Loading devices…</p>;
  if (state.kind === "failed")
    return <LoadFailedNote text="Could not load devices. Check your connection." onRetry={reload} />;
  return <DeviceRows list={state.value} reload={reload} />;
}

function DeviceRows({ list, reload }: { list: DeviceList; reload(): void }) {
  const [pending, setPending] = useState<Device | undefined>(undefined);
  const [isBusy, setIsBusy] = useState(false);

  async function revokePending(device: Device): Promise<void> {
    setIsBusy(true);
    const ok = await revokeDevice(device.id).catch(() => false);
    setIsBusy(false);
    setPending(undefined);
    showToast({ message: ok ? `Revoked ${device.name}` : "Could not revoke the device" });
    reload();
  }

  return (
    <>
      <ul className="settings-devices" aria-label="Devices">
        {list.devices.map((device) => (
          <li key={device.id} className="settings-row settings-device">
            <div className="settings-device-text">
              <span className="settings-device-name">
                {deviceDisplayName(device)}
                {device.id === list.currentDeviceId && <span className="settings-badge">This device</span>}
              </span>
              <span className="settings-device-seen">{lastSignedInText(device)}</span>
            </div>
            {device.id !== list.currentDeviceId && (
              <Button variant="danger" onClick={() => setPending(device)}>
                Revoke
              </Button>
            )}
          </li>
        ))}
      </ul>
      <Dialog
        isOpen={pending !== undefined}
        onOpenChange={(isOpen) => {
          if (!isOpen && !isBusy) setPending(undefined);
        }}
        title="Revoke this device?"
        description={`${pending?.name ?? "The device"}${revokeConsequence}`}
        footer={
          <>
            <Button disabled={isBusy} onClick={() => setPending(undefined)}>
              Cancel
            </Button>
            <Button
              variant="danger"
              disabled={isBusy || pending === undefined}
              onClick={() => {
                if (pending !== undefined) void revokePending(pending);
              }}
            >
              Revoke device
            </Button>
          </>
        }
      />
    </>
  );
}
