// The frame every list page shares: header, titled groups, the one-line empty text.
import type { CSSProperties, ReactNode } from "react";
import { windowDragAttribute } from "../shell/desktop";
import "./rows.css";

/** The header also moves the desktop window when dragged. */
export function PageHeader({ title, subtitle, actions }: { title: string; subtitle?: string; actions?: ReactNode }) {
  return (
    <header className="page-header" {...{ [windowDragAttribute]: "" }}>
      <h1 className="page-title">
        {title}
        {subtitle !== undefined && <span className="page-subtitle">{subtitle}</span>}
      </h1>
      <div className="page-actions">{actions}</div>
    </header>
  );
}

/** A list page: the header, then one scrolling column. */
export function PageFrame({ header, children }: { header: ReactNode; children?: ReactNode }) {
  return (
    <div className="page">
      {header}
      <div className="page-scroll">
        <div className="page-column">{children}</div>
      </div>
    </div>
  );
}

export function ListGroup({ title, count, children }: { title: string; count?: number; children?: ReactNode }) {
  return (
    <section className="list-group">
      <h2 className="list-group-title">
        {title}
        {count !== undefined && <span className="list-group-count">{count}</span>}
      </h2>
      {children}
    </section>
  );
}

export function EmptyLine({ children }: { children?: ReactNode }) {
  return <p className="empty-line">{children}</p>;
}

/** Hands an item's colour to the style sheet; the colour comes from `areaColor`. */
export function itemColorStyle(color: string): CSSProperties {
  return { "--item-color": color } as CSSProperties;
}
