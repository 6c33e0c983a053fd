// Sign-out: the engine stops, the service forgets this device (when it can be reached), and
// everything local goes. Offline it completes all the same.
import type { DatabaseAdapter } from "../database/types";
import type { Services } from "../sync/ServicesProvider";
import { getAccessToken } from "./accessToken";
import { apiRequest } from "./apiRequest";
import { getDeviceId } from "./deviceId";
import { countUnsent, signOutLocally } from "./localWipe";

export interface OutboxWait {
  settled(): Promise<void>;
  countUnsent(): Promise<number>;
  sleep(milliseconds: number): Promise<void>;
  maxPolls?: number;
}

const pollPauseMs = 500;

/** Watches the running engine empty the outbox; it sends nothing itself. */
export async function waitForOutbox({ settled, countUnsent: count, sleep, maxPolls = 20 }: OutboxWait): Promise<boolean> {
  for (let poll = 0; poll < maxPolls; poll++) {
    await settled();
    if ((await count()) === 0) return true;
    await sleep(pollPauseMs);
  }
  return false;
}

export function waitForSync({ db, sync }: Services): Promise<boolean> {
  return waitForOutbox({
    settled: () => sync.settled(),
    countUnsent: () => countUnsent(db),
    sleep: (milliseconds) => new Promise((resume) => setTimeout(resume, milliseconds)),
  });
}

export async function endServerSession(): Promise<void> {
  const outcome = await getAccessToken();
  if (outcome.ok) {
    await apiRequest({ path: `/devices/${encodeURIComponent(getDeviceId())}`, method: "DELETE", accessToken: outcome.token });
  }
  await apiRequest({ path: "/auth/logout", method: "POST", body: {} });
}

export async function signOut({ db, sync }: { db: DatabaseAdapter; sync: Pick<Services["sync"], "stop"> }): Promise<void> {
  await sync.stop();
  await endServerSession();
  await signOutLocally(db);
}
