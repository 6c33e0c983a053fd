export const deviceIdKey = "orbalune.deviceId";

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** Read afresh each time so every window uses the id the first of them created. */
export function getDeviceId(): string {
  const stored = localStorage.getItem(deviceIdKey);
  if (stored !== null && uuidPattern.test(stored)) return stored;
  const created = crypto.randomUUID();
  localStorage.setItem(deviceIdKey, created);
  return created;
}

export function forgetDeviceId(): void {
  localStorage.removeItem(deviceIdKey);
}
