// What keeping a new refresh token gives for each answer of the secret store; the shell bridge is
// the stand-in (the platform boundary).
import { afterEach, describe, expect, it, vi } from "vitest";
import { storeRefreshToken } from "./refreshToken";

afterEach(() => {
  vi.unstubAllGlobals();
});

function shellWhoseStore(answer: () => Promise<unknown>): string[] {
  const stored: string[] = [];
  vi.stubGlobal("window", {
    __webshell: {
      label: "main",
      invoke: async (command: string, args: Record<string, unknown>) => {
        if (command !== "keychain_set") throw new Error(`unexpected ${command}`);
        stored.push(args["secret"] as string);
        return answer();
      },
      listen: async () => () => undefined,
    },
  });
  return stored;
}

describe("storeRefreshToken", () => {
  it.each([
    { name: "a stored token", answer: () => Promise.resolve(null), outcome: "kept" },
    {
      name: "no secret store on the machine",
      answer: () =>
        Promise.reject(
          "Couldn't access platform secure storage: No secret store is running: start a Secret Service such as GNOME Keyring (The name org.freedesktop.secrets was not provided by any .service files)",
        ),
      outcome: "no-secret-store",
    },
    { name: "a locked keyring", answer: () => Promise.reject("Couldn't access platform secure storage: the keyring holding the item is locked"), outcome: "failed" },
    { name: "any other refusal", answer: () => Promise.reject("Platform secure storage failure: denied"), outcome: "failed" },
  ])("gives $outcome for $name", async ({ answer, outcome }) => {
    const stored = shellWhoseStore(answer);
    expect(await storeRefreshToken({ refreshToken: "r-1" })).toBe(outcome);
    expect(stored).toEqual(["r-1"]);
  });

  it("stores nothing for a body without a refresh token", async () => {
    const stored = shellWhoseStore(() => Promise.resolve(null));
    expect(await storeRefreshToken({ accessToken: "a" })).toBe("failed");
    expect(stored).toEqual([]);
  });
});
