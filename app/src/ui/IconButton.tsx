import { autoUpdate, flip, offset, shift, useFloating } from "@floating-ui/react-dom";
import type { LucideIcon } from "lucide-react";
import { useId, useState, type ButtonHTMLAttributes } from "react";
import { Icon } from "./controls";

/** A square icon button whose label is both its accessible name and its tooltip. */
export function IconButton({
  icon,
  label,
  className,
  type = "button",
  ...attributes
}: Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children" | "aria-label"> & { icon: LucideIcon; label: string }) {
  const [isTipShown, setTipShown] = useState(false);
  const tipId = useId();
  const { refs, floatingStyles } = useFloating({
    placement: "bottom",
    middleware: [offset(4), flip(), shift({ padding: 8 })],
    whileElementsMounted: autoUpdate,
    open: isTipShown,
  });
  const show = (): void => setTipShown(true);
  const hide = (): void => setTipShown(false);
  return (
    <>
      <button
        ref={refs.setReference}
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
