import { useCallback, useEffect, useRef, useState } from "react";
import { useServices } from "../sync/ServicesProvider";
import { trackEvent } from "../telemetry/sink";
import { Button } from "../ui/controls";
import { showToast } from "../ui/toasts";
import { dateTimeText } from "./formatDates";
import { localExportText } from "./localExport";
import { saveDownload } from "./saveDownload";
import { isPending, listServerExports, requestServerExport, saveServerExport, type ServerExport } from "./serverExports";
import { SettingsRow } from "./SettingsRow";

export const exportPollMs = 2000;
export const localExportFileName = "orbalune-local-export.json";

function exportTimeText(entry: ServerExport): string {
  const created = dateTimeText(entry.createdAt);
  return entry.expiresAt === undefined ? created : `${created}, link valid until ${dateTimeText(entry.expiresAt)}`;
}

/** The listed archives; reloads every 2 s while one is pending and the tab is shown. */
function useServerExports(): { exports: readonly ServerExport[]; reload(): Promise<void> } {
  const [exports, setExports] = useState<readonly ServerExport[]>([]);
  const latest = useRef(0);
  const isShown = useRef(true);

  const reload = useCallback(async (): Promise<void> => {
    const mine = ++latest.current;
    const listed = await listServerExports().catch(() => undefined);
    if (isShown.current && mine === latest.current) setExports(listed ?? []);
  }, []);

  useEffect(() => {
    isShown.current = true;
    void reload();
    return () => {
      isShown.current = false;
    };
  }, [reload]);

  const hasPending = exports.some(isPending);
  useEffect(() => {
    if (!hasPending) return;
    const timer = setInterval(() => void reload(), exportPollMs);
    return () => clearInterval(timer);
  }, [hasPending, reload]);

  return { exports, reload };
}

export function ExportSettings() {
  const { db } = useServices();
  const { exports, reload } = useServerExports();
  const [isRequesting, setIsRequesting] = useState(false);
  const [isExportingLocal, setIsExportingLocal] = useState(false);
  const hasPending = exports.some(isPending);

  async function requestExport(): Promise<void> {
    setIsRequesting(true);
    const ok = await requestServerExport().catch(() => false);
    setIsRequesting(false);
    if (ok) trackEvent({ name: "export_requested" });
    else showToast({ message: "Could not start the export" });
    await reload();
  }

  async function download(entry: ServerExport): Promise<void> {
    if (!(await saveServerExport(entry.id).catch(() => false)))
      showToast({ message: "The download is no longer available" });
  }

  async function exportLocal(): Promise<void> {
    setIsExportingLocal(true);
    try {
      const text = await localExportText(db, Date.now());
      await saveDownload(localExportFileName, new Blob([text], { type: "application/json" }));
    } catch {
      showToast({ message: "Could not export the local data" });
    } finally {
      setIsExportingLocal(false);
    }
  }

  return (
    <>
      <SettingsRow label="Everything on the server as a ZIP: data, notes, calendar, tasks">
        <Button disabled={hasPending || isRequesting} onClick={() => void requestExport()}>
          {hasPending ? "Preparing…" : "Request export"}
        </Button>
      </SettingsRow>
      {exports.map((entry) => (
        <SettingsRow key={entry.id} label={exportTimeText(entry)}>
          {entry.status === "ready" ? (
            <Button onClick={() => void download(entry)}>Download</Button>
          ) : (
            <span className="settings-muted">Preparing…</span>
          )}
        </SettingsRow>
      ))}
      <SettingsRow label="This device only, as JSON. Works offline.">
        <Button disabled={isExportingLocal} onClick={() => void exportLocal()}>
          Export local data
        </Button>
      </SettingsRow>
    </>
  );
}
