// Hybrid logical clocks as fixed-width text: the plain string order is the clock order.

export interface HlcParts {
  wall: number;
  counter: number;
  deviceId: string;
}

/** The greatest wall the twelve hex digits can hold. */
export const maxHlcWall = 0xffff_ffff_ffff;
export const maxHlcCounter = 0xffff;

/**
 * How far a heard clock's wall may run ahead of this device's time and still become the device
 * clock. A peer with a badly set clock (or a hostile one) could otherwise drag every later local
 * clock into its future; a day covers any honest clock skew.
 */
export const maxClockDriftMs = 24 * 60 * 60 * 1000;

const hlcPattern = /^([0-9a-f]{12})-([0-9a-f]{4})-(.+)$/;

export function parseHlc(text: string): HlcParts | undefined {
  const match = hlcPattern.exec(text);
  if (match === null) return undefined;
  return { wall: parseInt(match[1]!, 16), counter: parseInt(match[2]!, 16), deviceId: match[3]! };
}

export function isHlc(value: unknown): value is string {
  return typeof value === "string" && hlcPattern.test(value);
}

export function requireHlc(text: string): HlcParts {
  const parts = parseHlc(text);
  if (parts === undefined) throw new Error(`invalid hlc ${text}`);
  return parts;
}

/** Refuses parts that would not read back as the same clock, so no other form is ever issued. */
export function formatHlc({ wall, counter, deviceId }: HlcParts): string {
  const text =
    Number.isSafeInteger(wall) && wall >= 0 && wall <= maxHlcWall && Number.isSafeInteger(counter) && counter >= 0
      ? `${wall.toString(16).padStart(12, "0")}-${counter.toString(16).padStart(4, "0")}-${deviceId}`
      : `${wall}-${counter}-${deviceId}`;
  const parsed = parseHlc(text);
  if (parsed === undefined || parsed.wall !== wall || parsed.counter !== counter || parsed.deviceId !== deviceId) {
    throw new Error(`invalid hlc ${text}`);
  }
  return text;
}

/** Whether a clock's wall is no further ahead of `now` than the drift a device clock may adopt. */
export function isWithinDrift(clock: string, now: number): boolean {
  const parts = parseHlc(clock);
  return parts !== undefined && parts.wall - now <= maxClockDriftMs;
}

export function compareHlc(a: string, b: string): -1 | 0 | 1 {
  if (a === b) return 0;
  return a < b ? -1 : 1;
}

/**
 * A counter past its range carries into the wall. Gives undefined when that would pass the
 * greatest wall: the text has no room for a later clock.
 */
export function makeHlc(wall: number, counter: number, deviceId: string): string | undefined {
  if (counter <= maxHlcCounter) return formatHlc({ wall, counter, deviceId });
  if (wall >= maxHlcWall) return undefined;
  return formatHlc({ wall: wall + 1, counter: 0, deviceId });
}

/** The device's own time as a clock; the restart point once the range is used up. */
function fromNow(now: number, deviceId: string): string {
  return formatHlc({ wall: now, counter: 0, deviceId });
}

/**
 * The next clock for a local write. After a clock at the very top of the range (which only a
 * peer's far-future clock can bring about) the device starts again from its own time instead of
 * issuing text of another form that would fail every later write.
 */
export function tickHlc({ last, now, deviceId }: { last: string | undefined; now: number; deviceId: string }): string {
  if (last === undefined) return fromNow(now, deviceId);
  const previous = requireHlc(last);
  if (now > previous.wall) return fromNow(now, deviceId);
  return makeHlc(previous.wall, previous.counter + 1, deviceId) ?? fromNow(now, deviceId);
}

/**
 * The device clock after hearing `remote`: strictly greater than both clocks. A remote clock that
 * leaves no greater clock in the range is not adopted; the device keeps its own clock.
 */
export function mergeHlc({
  local,
  remote,
  now,
  deviceId,
}: {
  local: string | undefined;
  remote: string;
  now: number;
  deviceId: string;
}): string {
  const heard = requireHlc(remote);
  const own = local === undefined ? undefined : requireHlc(local);
  const wall = Math.max(own?.wall ?? 0, heard.wall, now);
  const counter =
    1 + Math.max(own !== undefined && own.wall === wall ? own.counter : -1, heard.wall === wall ? heard.counter : -1);
  const merged = makeHlc(wall, counter, deviceId);
  if (merged !== undefined) return merged;
  return local ?? fromNow(now, deviceId);
}
