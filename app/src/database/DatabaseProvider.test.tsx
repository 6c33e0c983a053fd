import { renderToString } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { DatabaseProvider, useDatabase } from "./DatabaseProvider";
import type { DatabaseAdapter } from "./types";

function Probe({ seen }: { seen: DatabaseAdapter[] }) {
  seen.push(useDatabase());
  return null;
}

describe("useDatabase", () => {
  it("gives the adapter of the nearest provider", () => {
    const db = { query: async () => [] } as unknown as DatabaseAdapter;
    const seen: DatabaseAdapter[] = [];
    renderToString(
      <DatabaseProvider db={db}>
        <Probe seen={seen} />
      </DatabaseProvider>,
    );
    expect(seen).toEqual([db]);
  });

  it("throws outside a provider", () => {
    expect(() => renderToString(<Probe seen={[]} />)).toThrow("DatabaseProvider is missing");
  });
});
