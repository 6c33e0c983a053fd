import { useAccount } from "../account/accountState";

/** The signed-out screen's place; the sign-in flows fill it in. */
export function SignInScreen() {
  const { notice } = useAccount();
  return (
    <main className="sign-in" aria-labelledby="sign-in-title">
      <h1 id="sign-in-title" className="sign-in-title">
        Sign in to Orbalune
      </h1>
      {notice !== undefined && <p className="sign-in-notice">{notice}</p>}
    </main>
  );
}
