// The name this device gets in the account's device list, from the user-agent text.
type Marker = readonly [marker: string, name: string];

const browsers: readonly Marker[] = [
  ["Edg/", "Edge"],
  ["OPR/", "Opera"],
  ["Firefox/", "Firefox"],
  ["Chrome/", "Chrome"],
  ["Safari/", "Safari"],
];

const systems: readonly Marker[] = [
  ["iPhone", "iPhone"],
  ["iPad", "iPad"],
  ["Android", "Android"],
  ["Windows", "Windows"],
  ["Mac OS X", "macOS"],
  ["Linux", "Linux"],
];

/** The name of the first pair whose marker occurs anywhere in the text. */
export function matchUserAgent(userAgent: string, pairs: readonly Marker[]): string {
  return pairs.find(([marker]) => userAgent.includes(marker))?.[1] ?? "Unknown";
}

export function browserDeviceName(userAgent: string): string {
  return `${matchUserAgent(userAgent, browsers)} on ${matchUserAgent(userAgent, systems)}`;
}

export function desktopDeviceName(userAgent: string): string {
  return `Desktop app on ${matchUserAgent(userAgent, systems)}`;
}
