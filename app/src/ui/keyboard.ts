export type KeyEventLike = Pick<KeyboardEvent, "key" | "code" | "isComposing" | "keyCode" | "metaKey" | "ctrlKey">;

/** Letters by physical key when the layout is not Latin, so letter shortcuts work everywhere. */
export function keyOf(event: Pick<KeyboardEvent, "key" | "code">): string {
  if (/^[a-z]$/i.test(event.key)) return event.key.toLowerCase();
  const letter = /^Key([A-Z])$/.exec(event.code);
  if (letter?.[1] !== undefined) return letter[1].toLowerCase();
  return event.key;
}

export function isTypingTarget(target: EventTarget | null): boolean {
  if (typeof HTMLElement === "undefined" || !(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT";
}

/** 229 is what engines report for keys an input method is still composing. */
export function isComposingKey(event: Pick<KeyboardEvent, "isComposing" | "keyCode">): boolean {
  return event.isComposing || event.keyCode === 229;
}

export function isEnterKey(event: Pick<KeyboardEvent, "key" | "isComposing" | "keyCode">): boolean {
  return event.key === "Enter" && !isComposingKey(event);
}

export function hasCommandModifier(event: Pick<KeyboardEvent, "metaKey" | "ctrlKey">): boolean {
  return event.metaKey || event.ctrlKey;
}
