import { createStore, useStore } from "./store";

export const toastLifetimeMs = 5000;

export interface Toast {
  id: string;
  message: string;
  actionLabel?: string;
  onAction?: () => void;
}

export const toastStore = createStore<{ toasts: readonly Toast[] }>({ toasts: [] });

export function showToast(toast: Omit<Toast, "id">): string {
  const id = crypto.randomUUID();
  toastStore.set({ toasts: [...toastStore.get().toasts, { ...toast, id }] });
  setTimeout(() => dismissToast(id), toastLifetimeMs);
  return id;
}

export function dismissToast(id: string): void {
  const { toasts } = toastStore.get();
  if (!toasts.some((toast) => toast.id === id)) return;
  toastStore.set({ toasts: toasts.filter((toast) => toast.id !== id) });
}

/** The action runs first; its toast goes at once, and its timer later finds nothing to remove. */
export function runToastAction(toast: Toast): void {
  toast.onAction?.();
  dismissToast(toast.id);
}

export function useToasts(): readonly Toast[] {
  return useStore(toastStore, (state) => state.toasts);
}

export function errorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** A failed action says so, in its own words. */
export function showErrorToast(failure: unknown): void {
  showToast({ message: errorText(failure) });
}
