// Sign-in tokens handed to the desktop app through its deep link. URLs come from outside the app
// (any program can open one), so only the exact shape of a sign-in link is read, as data.
import { invoke, listen } from "../shell/native";

export const deepLinkScheme = "orbalune";

export function handoffUrl(token: string): string {
  return `${deepLinkScheme}://auth/callback?token=${encodeURIComponent(token)}`;
}

export function tokenOfDeepLink(text: unknown): string | undefined {
  if (typeof text !== "string") return undefined;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  if (url.protocol !== `${deepLinkScheme}:` || url.host !== "auth" || url.pathname !== "/callback") return undefined;
  if (url.username !== "" || url.password !== "" || url.port !== "") return undefined;
  const token = url.searchParams.get("token");
  return token === null || token === "" ? undefined : token;
}

/** The token of the first sign-in link in a list; anything but a list of texts holds none. */
export function firstDeepLinkToken(urls: unknown): string | undefined {
  if (!Array.isArray(urls)) return undefined;
  for (const url of urls) {
    const token = tokenOfDeepLink(url);
    if (token !== undefined) return token;
  }
  return undefined;
}

export async function currentDeepLinks(): Promise<unknown> {
  return invoke<unknown>("plugin:deep-link|get_current");
}

export function onDeepLink(callback: (urls: unknown) => void): Promise<() => void> {
  return listen("deep-link://new-url", callback);
}

export async function listenDeepLinkTokens(callback: (token: string) => void): Promise<() => void> {
  const launchToken = firstDeepLinkToken(await currentDeepLinks().catch(() => null));
  if (launchToken !== undefined) callback(launchToken);
  return onDeepLink((urls) => {
    const token = firstDeepLinkToken(urls);
    if (token !== undefined) callback(token);
  });
}
