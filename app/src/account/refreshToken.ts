// The desktop's refresh token lives only in the system's secret store, behind these commands.
import { invoke, isDesktop } from "../shell/native";
import { readField } from "./apiRequest";

export async function loadRefreshToken(): Promise<string | undefined> {
  const stored = await invoke<unknown>("keychain_get");
  if (stored === null || stored === undefined) return undefined;
  if (typeof stored !== "string") throw new Error("the secret store gave something other than text");
  return stored;
}

export async function saveRefreshToken(token: string): Promise<void> {
  await invoke("keychain_set", { secret: token });
}

export async function deleteRefreshToken(): Promise<void> {
  await invoke("keychain_delete");
}

/** The native side begins its description with this when no secret store runs at all. */
const noSecretStoreText = "No secret store is running";

/** Stores the body's refresh token: "no-secret-store" when the system has none to store it in. */
export async function storeRefreshToken(body: unknown): Promise<"kept" | "no-secret-store" | "failed"> {
  const token = readField(body, "refreshToken");
  if (typeof token !== "string") return "failed";
  try {
    await saveRefreshToken(token);
    return "kept";
  } catch (error) {
    return typeof error === "string" && error.includes(noSecretStoreText) ? "no-secret-store" : "failed";
  }
}

export async function forgetRefreshToken(): Promise<void> {
  if (!isDesktop()) return;
  try {
    await deleteRefreshToken();
  } catch {
    // The account is cleared all the same; the next sign-in overwrites the item.
  }
}
