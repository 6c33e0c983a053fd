// Hands a blob to the browser's download, or in the desktop shell to its download handling,
// which answers with an event that becomes a toast.
import { readField } from "../account/apiRequest";
import { isDesktop, listen } from "../shell/native";
import { showToast } from "../ui/toasts";

// WebKit may start reading the address a moment after the click.
export const objectUrlLifetimeMs = 60_000;
export const downloadOutcomeEvent = "webshell://download";

export function downloadOutcomeText(payload: unknown): string | undefined {
  const file = readField(payload, "file");
  if (typeof file !== "string" || file === "") return undefined;
  if (readField(payload, "ok") === true) {
    const folder = readField(payload, "folder");
    return typeof folder === "string" ? `Saved ${file} to ${folder}` : undefined;
  }
  return `Could not save ${file}`;
}

let outcomeListener: Promise<unknown> | undefined;

function listenForOutcomes(): Promise<unknown> {
  return (outcomeListener ??= listen(downloadOutcomeEvent, (payload) => {
    const message = downloadOutcomeText(payload);
    if (message !== undefined) showToast({ message });
  }).catch(() => {
    outcomeListener = undefined;
  }));
}

export async function saveDownload(fileName: string, blob: Blob): Promise<void> {
  // The shell's answer must find a listener, so it is in place before the download starts.
  if (isDesktop()) await listenForOutcomes();
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.rel = "noopener";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), objectUrlLifetimeMs);
}
