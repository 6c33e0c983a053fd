import { useId } from "react";
import { windowDragAttribute } from "../shell/desktop";

/** Stands in for a page that is not built yet; its header already moves the window. */
export function PagePlaceholder({ title }: { title: string }) {
  const titleId = useId();
  return (
    <section className="page" aria-labelledby={titleId}>
      <header className="page-header" {...{ [windowDragAttribute]: "" }}>
        <h1 id={titleId} className="page-title">
          {title}
        </h1>
      </header>
    </section>
  );
}
