// Builds the test harness page apart from the application and serves it to Debian's Chromium.
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext } from "playwright-core";
import { build } from "vite";

const appRoot = fileURLToPath(new URL("../..", import.meta.url));

export const harnessPath = "/tests/browser/harness/index.html";

/** Builds one test page (the database harness unless another is named) into a temporary folder. */
export async function buildHarness(page: string = harnessPath): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), "orbalune-harness-"));
  await build({
    root: appRoot,
    configFile: join(appRoot, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, rollupOptions: { input: join(appRoot, page) } },
  });
  return outDir;
}

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".wasm": "application/wasm",
};

/**
 * With a fallback, unknown paths get that file, as the static host's rewrite rule does; with
 * `assetCaching`, the hashed assets carry the static host's cache header (public/_headers), so a
 * browser keeps them, and the code compiled from them, between navigations.
 */
export async function serve(
  directory: string,
  { fallback, assetCaching = false }: { fallback?: string; assetCaching?: boolean } = {},
): Promise<{ origin: string; close(): Promise<void> }> {
  const server: Server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
    let file = resolve(directory, "." + path);
    const isFile = (candidate: string): boolean => existsSync(candidate) && statSync(candidate).isFile();
    if (fallback !== undefined && file.startsWith(directory) && !isFile(file)) file = resolve(directory, fallback);
    if (!file.startsWith(directory) || !isFile(file)) {
      response.writeHead(404).end();
      return;
    }
    const isAsset = file.startsWith(join(directory, "assets") + sep);
    response.writeHead(200, {
      "Content-Type": contentTypes[extname(file)] ?? "application/octet-stream",
      ...(assetCaching ? { "Cache-Control": isAsset ? "public, max-age=31536000, immutable" : "no-cache" } : {}),
    });
    createReadStream(file).pipe(response);
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((done) => server.close(() => done())),
  };
}

export const chromiumFlags = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/**
 * The browser's user agent as a user's browser gives it: the analytics client sends nothing for
 * one that names itself headless, as users' never do.
 */
export async function userLikeAgent(browser: Browser): Promise<string> {
  const probe = await browser.newPage();
  try {
    return (await probe.evaluate(() => navigator.userAgent)).replace("HeadlessChrome", "Chrome");
  } finally {
    await probe.close();
  }
}

/** A Chromium with a fresh profile of its own; pages of one context share locks and OPFS. */
export async function launchBrowser(): Promise<{ context: BrowserContext; close(): Promise<void> }> {
  const profile = mkdtempSync(join(tmpdir(), "orbalune-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: chromiumFlags,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * One test page built, served and a Chromium launched for a suite; `close` undoes all three. With `isProduction`
 * the page gets React's production build, as users do (the test runner's NODE_ENV would pick the development one).
 */
export async function startTestPage(
  page: string,
  { isProduction = false }: { isProduction?: boolean } = {},
): Promise<{ origin: string; browser: Browser; close(): Promise<void> }> {
  const runnerEnv = process.env["NODE_ENV"];
  if (isProduction) process.env["NODE_ENV"] = "production";
  let outDir: string;
  try {
    outDir = await buildHarness(page);
  } finally {
    process.env["NODE_ENV"] = runnerEnv;
  }
  const server = await serve(outDir);
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags });
  return {
    origin: server.origin,
    browser,
    async close() {
      await browser.close();
      await server.close();
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}
