import { watchStoredAccount } from "../account/accountState";
import { createAppRouter } from "../routes/routeTree";
import { normalizeEntryPath } from "./entryPath";
import { startApp } from "./startApp";

export function boot(): void {
  watchStoredAccount();
  normalizeEntryPath();
  const router = createAppRouter();
  const element = document.getElementById("root");
  if (element === null) throw new Error("#root is missing");
  void startApp(element, router);
}
