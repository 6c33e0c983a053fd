import { beforeEach, describe, expect, it } from "vitest";
import { installMemoryStorage, type MemoryStorage } from "../../tests/support/memoryStorage";
import {
  accountKey,
  accountStore,
  clearAccount,
  clearNotice,
  endSession,
  getAccount,
  markSignedIn,
  parseStoredAccount,
  resyncAccount,
  watchStoredAccount,
} from "./accountState";
import { deviceIdKey, forgetDeviceId, getDeviceId } from "./deviceId";

let storage: MemoryStorage;
beforeEach(() => {
  storage = installMemoryStorage();
  accountStore.set({ isSignedIn: false, userId: undefined, notice: undefined });
});

describe("stored account record", () => {
  it.each([
    { name: "missing key", text: null },
    { name: "empty text", text: "" },
    { name: "not JSON", text: "{userId: u1" },
    { name: "JSON null", text: "null" },
    { name: "an array", text: '["u1", true]' },
    { name: "a string", text: '"u1"' },
    { name: "isSignedIn as text", text: '{"userId":"u1","isSignedIn":"true"}' },
    { name: "isSignedIn as a number", text: '{"userId":"u1","isSignedIn":1}' },
    { name: "isSignedIn missing", text: '{"userId":"u1"}' },
    { name: "userId missing", text: '{"isSignedIn":true}' },
    { name: "userId a number", text: '{"userId":7,"isSignedIn":true}' },
    { name: "userId null", text: '{"userId":null,"isSignedIn":true}' },
  ])("$name counts as no record", ({ text }) => {
    expect(parseStoredAccount(text)).toBeUndefined();
  });

  it.each([
    { text: '{"userId":"u1","isSignedIn":true}', record: { userId: "u1", isSignedIn: true } },
    { text: '{"userId":"u1","isSignedIn":false,"extra":1}', record: { userId: "u1", isSignedIn: false } },
  ])("$text is read field by field", ({ text, record }) => {
    expect(parseStoredAccount(text)).toEqual(record);
  });

  it.each([
    { name: "malformed record", stored: '{"userId":"u1","isSignedIn":"true"}', state: { isSignedIn: false, userId: undefined } },
    { name: "session ended", stored: '{"userId":"u1","isSignedIn":false}', state: { isSignedIn: false, userId: "u1" } },
    { name: "signed in", stored: '{"userId":"u1","isSignedIn":true}', state: { isSignedIn: true, userId: "u1" } },
  ])("re-reading a $name keeps this window's notice", ({ stored, state }) => {
    accountStore.set({ notice: "Your session ended. Sign in again." });
    storage.setItem(accountKey, stored);
    resyncAccount();
    expect(getAccount()).toEqual({ ...state, notice: "Your session ended. Sign in again." });
  });
});

describe("account transitions", () => {
  it("sign in, session end, sign in again, sign out", () => {
    markSignedIn("u1");
    expect(JSON.parse(storage.getItem(accountKey)!)).toEqual({ userId: "u1", isSignedIn: true });
    expect(getAccount()).toEqual({ isSignedIn: true, userId: "u1", notice: undefined });

    endSession("Your session ended. Sign in again.");
    expect(JSON.parse(storage.getItem(accountKey)!)).toEqual({ userId: "u1", isSignedIn: false });
    expect(getAccount()).toEqual({ isSignedIn: false, userId: "u1", notice: "Your session ended. Sign in again." });

    markSignedIn("u1");
    expect(getAccount().notice).toBeUndefined();

    clearAccount();
    expect(storage.getItem(accountKey)).toBeNull();
    expect(getAccount()).toEqual({ isSignedIn: false, userId: undefined, notice: undefined });
  });

  it("ending a session with no known user removes the record instead of storing one without a user", () => {
    storage.setItem(accountKey, "garbage");
    endSession("Your session ended. Sign in again.");
    expect(storage.getItem(accountKey)).toBeNull();
    expect(getAccount()).toEqual({ isSignedIn: false, userId: undefined, notice: "Your session ended. Sign in again." });
  });

  it("revocation forgets the user and shows its notice; clearing the notice leaves storage alone", () => {
    markSignedIn("u1");
    const notice = "This device was removed from your account. Its local data was deleted. Sign in to set it up again.";
    clearAccount(notice);
    expect(getAccount()).toEqual({ isSignedIn: false, userId: undefined, notice });
    storage.setItem(accountKey, '{"userId":"u2","isSignedIn":false}');
    clearNotice();
    expect(getAccount()).toEqual({ isSignedIn: false, userId: undefined, notice: undefined });
    expect(storage.getItem(accountKey)).toBe('{"userId":"u2","isSignedIn":false}');
  });
});

describe("a session ended in another window", () => {
  const notice = "This device was removed from your account. Its local data was deleted. Sign in to set it up again.";
  // Another window's broadcast, as this window receives it: through a channel of the same name.
  const fromOtherWindow = (data: unknown) => {
    const channel = new BroadcastChannel("orbalune-account-notice");
    channel.postMessage(data);
    channel.close();
  };
  const delivered = () => new Promise((resolve) => setTimeout(resolve, 20));

  it.each([
    { name: "signed out there too", stored: null, data: { notice }, shown: notice },
    { name: "signed in again since", stored: '{"userId":"u2","isSignedIn":true}', data: { notice }, shown: undefined },
    { name: "a malformed message", stored: null, data: { notice: 7 }, shown: undefined },
  ])("shows the reason here when $name", async ({ stored, data, shown }) => {
    const stop = watchStoredAccount(new EventTarget() as unknown as Window);
    try {
      markSignedIn("u1");
      if (stored === null) storage.removeItem(accountKey);
      else storage.setItem(accountKey, stored);
      fromOtherWindow(data);
      await delivered();
      expect(getAccount().notice).toBe(shown);
    } finally {
      stop();
    }
  });

  it("a window that ends its session tells the windows watching", async () => {
    const stop = watchStoredAccount(new EventTarget() as unknown as Window);
    try {
      markSignedIn("u1");
      clearAccount(notice);
      accountStore.set({ notice: undefined }); // as another window's store would still be
      await delivered();
      expect(getAccount()).toEqual({ isSignedIn: false, userId: undefined, notice });
    } finally {
      stop();
    }
  });
});

describe("device id", () => {
  it("is created once, shared through storage, and replaced after it is forgotten or damaged", () => {
    const first = getDeviceId();
    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(getDeviceId()).toBe(first);
    expect(storage.getItem(deviceIdKey)).toBe(first);
    forgetDeviceId();
    const second = getDeviceId();
    expect(second).not.toBe(first);
    storage.setItem(deviceIdKey, "not-an-id");
    const third = getDeviceId();
    expect(third).not.toBe("not-an-id");
    expect(storage.getItem(deviceIdKey)).toBe(third);
  });
});
