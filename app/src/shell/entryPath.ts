/** The desktop shell opens the main window on the page file itself; the routes begin at "/". */
export function normalizeEntryPath(): void {
  if (location.pathname !== "/index.html") return;
  history.replaceState(history.state, "", `/${location.search}${location.hash}`);
}
