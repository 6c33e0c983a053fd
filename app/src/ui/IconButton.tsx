import { autoUpdate, flip, offset, shift, useFloating } from "@floating-ui/react-dom";
import type { LucideIcon } from "lucide-react";
import { useCallback, useId, useState, type ButtonHTMLAttributes, type Ref } from "react";
import { Icon } from "./controls";

/** A square icon button whose label is both its accessible name and its tooltip. */
export function IconButton({
  icon,
  label,
  className,
  type = "button",
  ref,
  ...attributes
}: Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children" | "aria-label"> & {
  icon: LucideIcon;
  label: string;
  ref?: Ref<HTMLButtonElement>;
}) {
  const [isTipShown, setTipShown] = useState(false);
  const tipId = useId();
  const { refs, floatingStyles } = useFloating({
    placement: "bottom",
    middleware: [offset(4), flip(), shift({ padding: 8 })],
    whileElementsMounted: autoUpdate,
    open: isTipShown,
  });
  const { setReference } = refs;
  // A menu or popover trigger hands its own ref; the tooltip still needs the button too.
  const setButton = useCallback(
    (button: HTMLButtonElement | null) => {
      setReference(button);
      if (typeof ref === "function") ref(button);
      else if (ref) ref.current = button;
    },
    [setReference, ref],
  );
  const show = (): void => setTipShown(true);
  const hide = (): void => setTipShown(false);
  return (
    <>
      <button
        ref={setButton}
        type={type}
        aria-label={label}
        className={["ui-icon-button", className].filter(Boolean).join(" ")}
        onPointerEnter={show}
        onPointerLeave={hide}
        onFocus={show}
        onBlur={hide}
        {...attributes}
      >
        <Icon icon={icon} />
      </button>
      {isTipShown && (
        <span ref={refs.setFloating} id={tipId} role="tooltip" aria-hidden="true" className="ui-tooltip" style={floatingStyles}>
          {label}
        </span>
      )}
    </>
  );
}
