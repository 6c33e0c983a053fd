// The service's export archives: listing, requesting and downloading them.
import { authedRequest, downloadWithToken } from "../account/accessToken";
import { readField } from "../account/apiRequest";
import { isInstant } from "./formatDates";
import { saveDownload } from "./saveDownload";

export interface ServerExport {
  id: string;
  status: string;
  createdAt: number;
  expiresAt?: number;
}

export const serverExportFileName = "orbalune-export.zip";

function parseServerExport(entry: unknown): ServerExport | undefined {
  const id = readField(entry, "id");
  const status = readField(entry, "status");
  const createdAt = readField(entry, "createdAt");
  const expiresAt = readField(entry, "expiresAt");
  if (typeof id !== "string" || typeof status !== "string" || !isInstant(createdAt)) return undefined;
  if (expiresAt !== undefined && !isInstant(expiresAt)) return undefined;
  return expiresAt === undefined ? { id, status, createdAt } : { id, status, createdAt, expiresAt };
}

/** Bad entries are left out; a body without the list gives none. */
export function parseServerExports(body: unknown): ServerExport[] | undefined {
  const exports = readField(body, "exports");
  if (!Array.isArray(exports)) return undefined;
  return exports.map(parseServerExport).filter((entry): entry is ServerExport => entry !== undefined);
}

export async function listServerExports(): Promise<ServerExport[] | undefined> {
  const result = await authedRequest({ path: "/exports", method: "GET" });
  return result.ok ? parseServerExports(result.body) : undefined;
}

export async function requestServerExport(): Promise<boolean> {
  return (await authedRequest({ path: "/exports", method: "POST" })).ok;
}

/** False when the archive could not be had (an expired link, no token, no network). */
export async function saveServerExport(exportId: string): Promise<boolean> {
  const archive = await downloadWithToken(`/exports/${encodeURIComponent(exportId)}/download`);
  if (archive === undefined) return false;
  await saveDownload(serverExportFileName, archive);
  return true;
}

export function isPending(entry: ServerExport): boolean {
  return entry.status === "pending";
}
