import { useEffect, useState, type FormEvent } from "react";
import { Button, Input } from "../ui/controls";
import { clearNotice, useAccount } from "./accountState";
import { LegalLinks } from "./LegalLinks";
import { fetchProviders, knownProviders, requestMagicLink, startOAuth, type MagicLinkOutcome, type ProviderId } from "./signIn";
import "./account.css";

const problemTexts: Record<Exclude<MagicLinkOutcome, "sent">, string> = {
  "invalid-email": "Enter a valid email address.",
  offline: "You are offline. Connect to the internet to sign in.",
  failed: "Could not send the link. Try again.",
};

/** Shown by the root whenever this device is not signed in. */
export function SignInScreen() {
  const { notice } = useAccount();
  const [providers, setProviders] = useState<ProviderId[]>([]);
  const [email, setEmail] = useState("");
  const [isSending, setSending] = useState(false);
  const [problem, setProblem] = useState<string | undefined>(undefined);
  const [sentTo, setSentTo] = useState<string | undefined>(undefined);

  useEffect(() => {
    let isCurrent = true;
    void fetchProviders().then((offered) => {
      if (isCurrent) setProviders(offered);
    });
    return () => {
      isCurrent = false;
    };
  }, []);

  async function submit(event: FormEvent<HTMLFormElement>): Promise<void> {
    event.preventDefault();
    const address = email.trim();
    if (address === "" || isSending) return;
    setSending(true);
    setProblem(undefined);
    const outcome = await requestMagicLink(address);
    setSending(false);
    if (outcome === "sent") {
      clearNotice();
      setSentTo(address);
    } else {
      setProblem(problemTexts[outcome]);
    }
  }

  if (sentTo !== undefined) {
    return (
      <main className="sign-in" aria-labelledby="sign-in-title">
        <div className="sign-in-card">
          <h1 id="sign-in-title" className="sign-in-title">
            Check your email
          </h1>
          <p className="sign-in-text">
            We sent a sign-in link to <b>{sentTo}</b>. Open it on this device to continue.
          </p>
          <Button variant="quiet" onClick={() => setSentTo(undefined)}>
            Use a different email
          </Button>
        </div>
      </main>
    );
  }

  const offered = knownProviders.filter((provider) => providers.includes(provider.id));
  offered.sort((a, b) => providers.indexOf(a.id) - providers.indexOf(b.id));
  return (
    <main className="sign-in" aria-labelledby="sign-in-title">
      <div className="sign-in-card">
        <h1 id="sign-in-title" className="sign-in-title">
          Sign in
        </h1>
        {notice !== undefined && (
          <p className="sign-in-notice" role="status">
            {notice}
          </p>
        )}
        {offered.map((provider) => (
          <Button key={provider.id} onClick={() => void startOAuth(provider.id).catch(() => undefined)}>
            {provider.label}
          </Button>
        ))}
        {offered.length > 0 && <p className="sign-in-divider">or</p>}
        <p className="sign-in-text">We email you a link. No password.</p>
        <form onSubmit={(event) => void submit(event)}>
          <Input
            type="email"
            name="email"
            autoComplete="email"
            aria-label="Email"
            required
            placeholder="you@example.com"
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
          {problem !== undefined && (
            <p className="sign-in-problem" role="alert">
              {problem}
            </p>
          )}
          <Button type="submit" variant="primary" disabled={isSending || email.trim() === ""}>
            {isSending ? "Sending…" : "Email me a link"}
          </Button>
        </form>
        <footer>
          <LegalLinks />
        </footer>
      </div>
    </main>
  );
}
