export interface AuthCallbackSearch {
  token?: string;
  error?: "oauth_failed";
  client?: "desktop";
}

/** Keeps only the values the hand-over page understands; anything else reads as absent. */
export function readAuthCallbackSearch(search: Record<string, unknown>): AuthCallbackSearch {
  const result: AuthCallbackSearch = {};
  if (typeof search["token"] === "string") result.token = search["token"];
  if (search["error"] === "oauth_failed") result.error = "oauth_failed";
  if (search["client"] === "desktop") result.client = "desktop";
  return result;
}
