// The sign-in provider stand-in: on this machine a provider's page only asks for an e-mail address.
import { escapeHtml } from "./respond.js";

export function providerPageHtml(provider: string, client: string, problem?: string): string {
  const title = `Continue with ${provider.charAt(0).toUpperCase()}${provider.slice(1)}`;
  return `<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>${escapeHtml(title)}</title>
<style>body{font-family:system-ui,sans-serif;max-width:28rem;margin:4rem auto;padding:0 1rem}
label,input,button{display:block;font-size:1rem;margin:.5rem 0}input{width:100%;padding:.4rem}
.problem{color:#b00020}.note{color:#555}</style></head>
<body>
<h1>${escapeHtml(title)}</h1>
<p class="note">Local development sign-in: no provider is contacted. Enter the address to sign in as.</p>
${problem ? `<p class="problem" role="alert">${escapeHtml(problem)}</p>` : ""}
<form method="post">
<input type="hidden" name="client" value="${escapeHtml(client)}">
<label for="email">Email</label>
<input id="email" name="email" type="email" autocomplete="email" required placeholder="you@example.com">
<button type="submit" name="action" value="continue">Continue</button>
<button type="submit" name="action" value="cancel" formnovalidate>Cancel</button>
</form>
</body>
</html>`;
}
