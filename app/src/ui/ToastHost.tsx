import { runToastAction, useToasts } from "./toasts";

export function ToastHost() {
  const toasts = useToasts();
  return (
    <div className="ui-toast-host" role="status" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className="ui-toast">
          <span className="ui-toast-message">{toast.message}</span>
          {toast.actionLabel !== undefined && (
            <button type="button" className="ui-toast-action" onClick={() => runToastAction(toast)}>
              {toast.actionLabel}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
