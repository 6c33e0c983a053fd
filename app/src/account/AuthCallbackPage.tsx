import type { AuthCallbackSearch } from "../routes/authCallbackSearch";
import { AuthCallbackScreen } from "./AuthCallbackScreen";
import { OpenAppHandoff } from "./OpenAppHandoff";

/** "/auth/callback": the desktop hand-over in a browser, otherwise the verify screen. */
export function AuthCallbackPage({ search }: { search: AuthCallbackSearch }) {
  if (search.client === "desktop" && search.token !== undefined) return <OpenAppHandoff token={search.token} />;
  // Keyed by the token, so a new link starts a fresh verify screen.
  return <AuthCallbackScreen key={search.token ?? ""} token={search.token} isOAuthFailure={search.error === "oauth_failed"} />;
}
