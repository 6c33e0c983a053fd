import { ToastHost } from "../ui/ToastHost";
import { errorText } from "../ui/toasts";
import { isDesktop } from "./native";

export function DatabaseErrorScreen({ failure }: { failure: unknown }) {
  return (
    <div role="alert" className="database-error">
      <h1 className="database-error-title">Could not open the local database</h1>
      <p className="database-error-text">{errorText(failure)}</p>
      <p className="database-error-advice">
        {isDesktop() ? "Restart the app." : "Close other tabs that have this app open and reload."}
      </p>
      <ToastHost />
    </div>
  );
}
