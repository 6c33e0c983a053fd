// The device list of "/devices" and the removal of a device.
import { authedRequest } from "../account/accessToken";
import { readField } from "../account/apiRequest";
import { dateTimeText, isInstant } from "./formatDates";
import { useServiceLoad, type ServiceLoad } from "./serviceLoad";

export interface Device {
  id: string;
  name: string;
  platform: string;
  createdAt: number;
  lastSeenAt?: number;
}

export interface DeviceList {
  devices: Device[];
  currentDeviceId: string;
}

function parseDevice(entry: unknown): Device | undefined {
  const id = readField(entry, "id");
  const name = readField(entry, "name");
  const platform = readField(entry, "platform");
  const createdAt = readField(entry, "createdAt");
  const lastSeenAt = readField(entry, "lastSeenAt");
  if (typeof id !== "string" || typeof name !== "string" || typeof platform !== "string" || !isInstant(createdAt))
    return undefined;
  if (lastSeenAt !== undefined && !isInstant(lastSeenAt)) return undefined;
  return lastSeenAt === undefined ? { id, name, platform, createdAt } : { id, name, platform, createdAt, lastSeenAt };
}

/** A bad entry is left out; a body without the list or the current id fails. */
export function parseDeviceList(body: unknown): DeviceList | undefined {
  const devices = readField(body, "devices");
  const currentDeviceId = readField(body, "currentDeviceId");
  if (!Array.isArray(devices) || typeof currentDeviceId !== "string") return undefined;
  return {
    devices: devices.map(parseDevice).filter((device): device is Device => device !== undefined),
    currentDeviceId,
  };
}

export async function fetchDevices(): Promise<DeviceList | undefined> {
  const result = await authedRequest({ path: "/devices", method: "GET" });
  return result.ok ? parseDeviceList(result.body) : undefined;
}

export async function revokeDevice(deviceId: string): Promise<boolean> {
  return (await authedRequest({ path: `/devices/${encodeURIComponent(deviceId)}`, method: "DELETE" })).ok;
}

export function useDevices(): ServiceLoad<DeviceList> {
  return useServiceLoad(fetchDevices);
}

export function deviceDisplayName(device: Device): string {
  return device.name === "" ? device.platform : device.name;
}

export function lastSignedInText(device: Device): string {
  return `Last signed in ${dateTimeText(device.lastSeenAt ?? device.createdAt)}`;
}
