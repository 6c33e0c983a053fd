import type { ReactNode } from "react";

/** One settings line: its label at the left and its control at the right. */
export function SettingsRow({ label, children }: { label: ReactNode; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <span className="settings-row-label">{label}</span>
      {children !== undefined && <div className="settings-row-control">{children}</div>}
    </div>
  );
}

/** The failed view of a tab that loads from the service. */
export function LoadFailedNote({ text, onRetry }: { text: string; onRetry(): void }) {
  return (
    <p className="settings-note" role="alert">
      {text}{" "}
      <button type="button" className="ui-button ui-button-quiet" onClick={onRetry}>
        Try again
      </button>
    </p>
  );
}
