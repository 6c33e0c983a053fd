import { readField } from "./apiRequest";

/** What "/auth/refresh" and "/auth/verify" return. */
export interface Session {
  userId: string;
  deviceId: string;
  accessToken: string;
  accessExpiresAt: number;
}

export function parseSession(body: unknown): Session | undefined {
  const userId = readField(body, "userId");
  const deviceId = readField(body, "deviceId");
  const accessToken = readField(body, "accessToken");
  const accessExpiresAt = readField(body, "accessExpiresAt");
  if (typeof userId !== "string" || typeof deviceId !== "string" || typeof accessToken !== "string") return undefined;
  if (typeof accessExpiresAt !== "number" || !Number.isFinite(accessExpiresAt)) return undefined;
  return { userId, deviceId, accessToken, accessExpiresAt };
}
