import "./ui/tokens.css";
import "./ui/kit.css";
import "./shell/layout.css";
import { watchStoredAccount } from "./account/accountState";
import { createAppRouter } from "./routes/routeTree";
import { normalizeEntryPath } from "./shell/entryPath";
import { startApp } from "./shell/startApp";

watchStoredAccount();
normalizeEntryPath();
const router = createAppRouter();

const element = document.getElementById("root");
if (element === null) throw new Error("#root is missing");
void startApp(element, router);
