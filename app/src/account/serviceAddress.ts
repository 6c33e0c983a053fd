// Where the service lives: a build setting, with one trailing "/" dropped.
function withoutTrailingSlash(text: string): string {
  return text.endsWith("/") ? text.slice(0, -1) : text;
}

export function apiBaseUrl(): string {
  const base = import.meta.env["VITE_ORBALUNE_API_BASE_URL"];
  if (typeof base !== "string" || base === "") throw new Error("this build has no service address");
  return withoutTrailingSlash(base);
}

/** The product web site, for the legal pages. */
export function websiteUrl(): string {
  const site = import.meta.env["VITE_ORBALUNE_WEBSITE_URL"];
  return typeof site === "string" ? withoutTrailingSlash(site) : "";
}

/** The base followed by the path unchanged, so a path in the base stays in front. */
export function requestUrl(base: string, path: string): string {
  return base + path;
}

/** The origin of the base with "/sync" (a path in the base is not kept), ws or wss to match. */
export function socketUrlOf(base: string, accessToken: string): string {
  const url = new URL("/sync", base);
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  url.searchParams.set("access_token", accessToken);
  return url.toString();
}

export function syncSocketUrl(accessToken: string): string {
  return socketUrlOf(apiBaseUrl(), accessToken);
}
