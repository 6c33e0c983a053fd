/**
 * Whether a sidebar row's section holds the current page: its own path, or one below it by whole
 * segments, so "/notes/abc" is within "/notes" but "/notesx" is not.
 */
export function isPathWithin(currentPath: string, sectionPath: string): boolean {
  const section = withoutTrailingSlash(sectionPath);
  const current = withoutTrailingSlash(currentPath);
  return current === section || current.startsWith(`${section}/`);
}

function withoutTrailingSlash(path: string): string {
  return path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path;
}

