const allowedProtocols = new Set(["http:", "https:", "mailto:", "tel:"]);

/**
 * Whether a link target may become a link. "//host" and "/\host" start with a slash yet leave the
 * app's origin, so they are refused like any other outside scheme.
 */
export function isAllowedLink(target: string): boolean {
  const trimmed = target.trim();
  if (trimmed === "") return false;
  if (trimmed.startsWith("#")) return true;
  if (trimmed.startsWith("/")) return !(trimmed.startsWith("//") || trimmed.startsWith("/\\"));
  try {
    return allowedProtocols.has(new URL(trimmed).protocol);
  } catch {
    return false;
  }
}
