import { createStore, useStore } from "../ui/store";

export const accountKey = "orbalune.account";

export interface StoredAccount {
  userId: string;
  isSignedIn: boolean;
}

export interface AccountState {
  isSignedIn: boolean;
  userId: string | undefined;
  notice: string | undefined;
}

/** The stored record, or undefined for anything but JSON with exactly these field types. */
export function parseStoredAccount(text: string | null): StoredAccount | undefined {
  if (text === null) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const { userId, isSignedIn } = value as Record<string, unknown>;
  if (typeof userId !== "string" || typeof isSignedIn !== "boolean") return undefined;
  return { userId, isSignedIn };
}

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    // Storage that the browser refuses to hand out reads as empty.
    return undefined;
  }
}

export function readStoredAccount(): StoredAccount | undefined {
  return parseStoredAccount(storage()?.getItem(accountKey) ?? null);
}

function stateOf(record: StoredAccount | undefined, notice: string | undefined): AccountState {
  return { isSignedIn: record?.isSignedIn === true, userId: record?.userId, notice };
}

export const accountStore = createStore<AccountState>(stateOf(readStoredAccount(), undefined));

export function getAccount(): AccountState {
  return accountStore.get();
}

export function useAccount(): AccountState {
  // The store replaces its object on every set, so select the fields and rebuild only on change.
  const isSignedIn = useStore(accountStore, (state) => state.isSignedIn);
  const userId = useStore(accountStore, (state) => state.userId);
  const notice = useStore(accountStore, (state) => state.notice);
  return { isSignedIn, userId, notice };
}

/** Signed in for every reader: the flag is set and a user is named. */
export function isSignedInAccount(state: Pick<AccountState, "isSignedIn" | "userId">): boolean {
  return state.isSignedIn && state.userId !== undefined;
}

// Only the window that learns why a session ended (a refused refresh, a revocation reaching its
// socket) has the reason; the others see the record change and would show the sign-in page mute.
const noticeChannelName = "orbalune-account-notice";

function tellOtherWindows(notice: string): void {
  if (typeof BroadcastChannel === "undefined") return;
  const channel = new BroadcastChannel(noticeChannelName);
  channel.postMessage({ notice });
  channel.close();
}

function writeAccount(record: StoredAccount | undefined, notice: string | undefined): void {
  const store = storage();
  if (record === undefined) store?.removeItem(accountKey);
  else store?.setItem(accountKey, JSON.stringify(record));
  accountStore.set(stateOf(record, notice));
  if (notice !== undefined) tellOtherWindows(notice);
}

export function markSignedIn(userId: string): void {
  writeAccount({ userId, isSignedIn: true }, undefined);
}

/** Keeps the user id for the next sign-in; with none known the record goes rather than store one without a user. */
export function endSession(notice: string): void {
  const { userId } = accountStore.get();
  writeAccount(userId === undefined ? undefined : { userId, isSignedIn: false }, notice);
}

export function clearAccount(notice?: string): void {
  writeAccount(undefined, notice);
}

export function clearNotice(): void {
  accountStore.set({ notice: undefined });
}

/** Picks up a change made by another window; the notice belongs to this one. */
export function resyncAccount(): void {
  const record = readStoredAccount();
  accountStore.set({ isSignedIn: record?.isSignedIn === true, userId: record?.userId });
}

/** A notice from another window, shown here only while this window is signed out as well. */
function takeOtherWindowsNotice(data: unknown): void {
  if (typeof data !== "object" || data === null) return;
  const notice = (data as Record<string, unknown>)["notice"];
  if (typeof notice !== "string") return;
  resyncAccount();
  if (!accountStore.get().isSignedIn) accountStore.set({ notice });
}

/**
 * Follows the stored record across windows: storage events reach the others, focus catches what
 * was missed, and the reason a session ended comes with it.
 */
export function watchStoredAccount(target: Window = window): () => void {
  const onStorage = (event: StorageEvent): void => {
    if (event.key === accountKey || event.key === null) resyncAccount();
  };
  target.addEventListener("storage", onStorage);
  target.addEventListener("focus", resyncAccount);
  const notices = typeof BroadcastChannel === "undefined" ? undefined : new BroadcastChannel(noticeChannelName);
  if (notices) notices.onmessage = (event: MessageEvent) => takeOtherWindowsNotice(event.data);
  return () => {
    target.removeEventListener("storage", onStorage);
    target.removeEventListener("focus", resyncAccount);
    notices?.close();
  };
}
