import { useState } from "react";
import { Checkbox } from "../ui/controls";
import { isSharingUsage, setSharingUsage } from "./shareUsage";

const shareUsageText = "Share anonymous usage and error reports";

export function ShareUsageRow() {
  const [isOn, setIsOn] = useState(isSharingUsage);
  const toggle = (): void => {
    const next = !isOn;
    setSharingUsage(next);
    setIsOn(next);
  };
  return (
    <div className="settings-row">
      <span>{shareUsageText}</span>
      <Checkbox checked={isOn} label={shareUsageText} onChange={toggle} />
    </div>
  );
}
