/**
 * For a closing dialog, popover or menu: the focus goes back to what opened it only if it has
 * nowhere else to be. The hand-back runs after a timer, and keys are served ahead of timers, so by
 * then a shortcut may have opened another dialog whose field already holds the focus.
 */
export function returnFocusUnlessMovedOn(event: Event): void {
  const focused = document.activeElement;
  if (focused !== null && focused !== document.body) event.preventDefault();
}
