import { PageHeader } from "../rows/pageFurniture";

/** Stands in for a page that is not built yet; its header already moves the window. */
export function PagePlaceholder({ title }: { title: string }) {
  return (
    <section className="page">
      <PageHeader title={title} />
    </section>
  );
}
