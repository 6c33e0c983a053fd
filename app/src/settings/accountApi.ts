// The account document of "/me" and the deletion calls. Failures carry no address or token.
import { authedRequest } from "../account/accessToken";
import { readField } from "../account/apiRequest";
import { useServiceLoad, type ServiceLoad } from "./serviceLoad";

export interface AccountDocument {
  email: string;
  deletionAt?: number;
}

export function parseAccountDocument(body: unknown): AccountDocument | undefined {
  const email = readField(body, "email");
  if (typeof email !== "string") return undefined;
  const deletionAt = readField(body, "deletionAt");
  return typeof deletionAt === "number" && Number.isFinite(deletionAt) ? { email, deletionAt } : { email };
}

export async function fetchAccountDocument(): Promise<AccountDocument | undefined> {
  const result = await authedRequest({ path: "/me", method: "GET" });
  return result.ok ? parseAccountDocument(result.body) : undefined;
}

export async function requestAccountDeletion(): Promise<boolean> {
  return (await authedRequest({ path: "/me/deletion", method: "POST" })).ok;
}

export async function cancelAccountDeletion(): Promise<boolean> {
  return (await authedRequest({ path: "/me/deletion", method: "DELETE" })).ok;
}

export function useAccountDocument(): ServiceLoad<AccountDocument> {
  return useServiceLoad(fetchAccountDocument);
}
