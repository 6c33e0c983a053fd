import { useEffect } from "react";
import { Button } from "../ui/controls";
import { handoffUrl } from "./deepLink";
import "./account.css";

/** The browser page that passes a desktop sign-in on to the app through its deep link. */
export function OpenAppHandoff({ token }: { token: string }) {
  const link = handoffUrl(token);
  useEffect(() => {
    window.location.assign(link);
  }, [link]);
  return (
    <main className="sign-in" aria-labelledby="handoff-title">
      <div className="sign-in-card">
        <h1 id="handoff-title" className="sign-in-title">
          Opening Orbalune
        </h1>
        <p className="sign-in-text" role="status">
          If the app does not open, use the button below. You can close this tab afterwards.
        </p>
        <Button variant="primary" onClick={() => window.location.assign(link)}>
          Open Orbalune
        </Button>
      </div>
    </main>
  );
}
