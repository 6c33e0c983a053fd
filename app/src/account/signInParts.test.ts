import { describe, expect, it } from "vitest";
import { firstDeepLinkToken, handoffUrl, tokenOfDeepLink } from "./deepLink";
import { browserDeviceName, desktopDeviceName } from "./deviceName";

describe("device names", () => {
  const chromeOnMac =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36";
  it.each([
    { agent: `${chromeOnMac} Edg/126.0`, browser: "Edge on macOS" },
    { agent: chromeOnMac, browser: "Chrome on macOS" },
    { agent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/126.0 Safari/537.36 OPR/111.0", browser: "Opera on Windows" },
    { agent: "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0", browser: "Firefox on Linux" },
    { agent: "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 Version/17.5 Mobile Safari/604.1", browser: "Safari on iPhone" },
    { agent: "Mozilla/5.0 (iPad; CPU OS 17_5 like Mac OS X) AppleWebKit/605.1.15 Safari/604.1", browser: "Safari on iPad" },
    { agent: "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/126.0 Mobile Safari/537.36", browser: "Chrome on Android" },
    { agent: "curl/8.5", browser: "Unknown on Unknown" },
    { agent: "", browser: "Unknown on Unknown" },
  ])("$browser", ({ agent, browser }) => {
    expect(browserDeviceName(agent)).toBe(browser);
  });

  it("names the desktop app by its system, Linux for the shell's own agent", () => {
    expect(desktopDeviceName("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Orbalune/0.1.0")).toBe(
      "Desktop app on Linux",
    );
    expect(desktopDeviceName(chromeOnMac)).toBe("Desktop app on macOS");
  });
});

describe("sign-in deep links", () => {
  it.each([
    { url: "orbalune://auth/callback?token=abc", token: "abc" },
    { url: "orbalune://auth/callback?token=a%2Bb%20c&other=1", token: "a+b c" },
    { url: "orbalune://auth/callback?token=first&token=second", token: "first" },
    { url: "ORBALUNE://auth/callback?token=abc", token: "abc" },
    { url: "orbalune://auth/callback?token=", token: undefined },
    { url: "orbalune://auth/callback", token: undefined },
    { url: "orbalune://auth/callback/?token=abc", token: undefined },
    { url: "orbalune://auth/callbacks?token=abc", token: undefined },
    { url: "orbalune://other/callback?token=abc", token: undefined },
    { url: "orbalune://user@auth/callback?token=abc", token: undefined },
    { url: "orbalune://auth:99/callback?token=abc", token: undefined },
    { url: "orbalune:auth/callback?token=abc", token: undefined },
    { url: "https://auth/callback?token=abc", token: undefined },
    { url: "javascript:alert(1)//orbalune://auth/callback?token=abc", token: undefined },
    { url: "orbalune://auth/%63allback?token=abc", token: undefined },
    { url: "not a url", token: undefined },
    { url: 42, token: undefined },
    { url: null, token: undefined },
  ])("$url gives $token", ({ url, token }) => {
    expect(tokenOfDeepLink(url)).toBe(token);
  });

  it("takes the first sign-in token of a list and nothing from anything else", () => {
    expect(firstDeepLinkToken(["orbalune://auth/other?token=x", handoffUrl("one"), handoffUrl("two")])).toBe("one");
    expect(firstDeepLinkToken([7, {}, handoffUrl("t")])).toBe("t");
    expect(firstDeepLinkToken(handoffUrl("t"))).toBeUndefined();
    expect(firstDeepLinkToken(null)).toBeUndefined();
  });

  it("round-trips a token with every reserved character through the hand-over link", () => {
    const token = "a b&c=d?e#f/g%h+i";
    expect(tokenOfDeepLink(handoffUrl(token))).toBe(token);
  });
});
