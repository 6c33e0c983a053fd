import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, it } from "vitest";
import { adapterContractCases, runContractCase } from "../../tests/support/adapterContract";
import { openNodeDatabase } from "./nodeAdapter";

describe("Node adapter contract", () => {
  const directory = mkdtempSync(join(tmpdir(), "orbalune-node-adapter-"));
  const database = openNodeDatabase(join(directory, "contract.sqlite3"));
  afterAll(() => {
    database.close();
    rmSync(directory, { recursive: true, force: true });
  });
  for (const contractCase of adapterContractCases) {
    it(contractCase.name, () => runContractCase(contractCase, database.adapter, { failureStyle: "error", caseTimeoutMs: 60_000 }), 60_000);
  }
});
