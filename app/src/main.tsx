import "./ui/tokens.css";
import "./ui/kit.css";
import "./shell/layout.css";
import { announceWhenDrawn, waitForTurn, waitsForItsTurn } from "./shell/startOrder";

// The application's code is evaluated only once this page's turn has come (see startOrder).
if (waitsForItsTurn(location.pathname)) {
  void waitForTurn().then(() => import("./shell/boot")).then(({ boot }) => boot());
} else {
  const root = document.getElementById("root");
  if (root !== null) announceWhenDrawn(root);
  void import("./shell/boot").then(({ boot }) => boot());
}
