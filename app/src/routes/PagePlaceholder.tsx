import { windowDragAttribute } from "../shell/desktop";

/** Stands in for a page that is not built yet; its header already moves the window. */
export function PagePlaceholder({ title, detail }: { title: string; detail?: string }) {
  return (
    <section className="page" aria-labelledby="page-title">
      <header className="page-header" {...{ [windowDragAttribute]: "" }}>
        <h1 id="page-title" className="page-title">
          {title}
        </h1>
      </header>
      {detail !== undefined && <p className="page-detail">{detail}</p>}
    </section>
  );
}
