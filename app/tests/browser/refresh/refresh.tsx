// Test-only page: the desktop's token refresh in Chromium against the dev service, with the
// shell's secret-store commands standing in at the page boundary. The store can be made to refuse
// writes, as a locked or crashed keyring does.
import { createRoot } from "react-dom/client";
import { getAccessToken, type TokenOutcome } from "../../../src/account/accessToken";
import { getAccount, type AccountState } from "../../../src/account/accountState";
import { ToastHost } from "../../../src/ui/ToastHost";

interface SecretStore {
  token: string | null;
  refusesWrites: boolean;
}

declare global {
  interface Window {
    __refresh?: { store: SecretStore; getAccessToken(): Promise<TokenOutcome>; account(): AccountState };
  }
}

const store: SecretStore = { token: null, refusesWrites: false };

window.__webshell = {
  label: "main",
  async invoke(command, args) {
    if (command === "keychain_get") return store.token;
    if (command === "keychain_set") {
      if (store.refusesWrites) throw "Couldn't access platform secure storage: the keyring is locked";
      store.token = String(args["secret"]);
      return null;
    }
    if (command === "keychain_delete") {
      store.token = null;
      return null;
    }
    throw `unknown command ${command}`;
  },
  listen: async () => () => undefined,
};

window.__refresh = { store, getAccessToken, account: getAccount };
createRoot(document.getElementById("root")!).render(<ToastHost />);
