// Serves a web build the way its static host does: files as they are, and the application's
// index.html for every other path, so the app's own routes (such as /auth/callback) load it.
import { createReadStream, existsSync, realpathSync, statSync } from "node:fs";
import type { IncomingMessage, ServerResponse } from "node:http";
import { extname, join, resolve, sep } from "node:path";
import { sendError } from "./respond.js";

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".wasm": "application/wasm",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".woff2": "font/woff2",
  ".txt": "text/plain; charset=utf-8",
};

/** Gives the request handler for the build in `directory`; throws when there is no build there. */
export function createWebAppHandler(directory: string): (request: IncomingMessage, response: ServerResponse) => void {
  if (!existsSync(join(directory, "index.html"))) {
    throw new Error(`no web build in ${directory} (index.html is missing): run the web build first`);
  }
  const root = realpathSync(directory);
  const index = join(root, "index.html");

  // A regular file inside the build, links resolved; undefined for anything else.
  const fileAt = (pathname: string): string | undefined => {
    const candidate = resolve(root, `.${pathname}`);
    if (!candidate.startsWith(root + sep) || !existsSync(candidate)) return undefined;
    const real = realpathSync(candidate);
    return real.startsWith(root + sep) && statSync(real).isFile() ? real : undefined;
  };

  return (request, response) => {
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.setHeader("allow", "GET, HEAD");
      return sendError(response, 405, "Only GET and HEAD are served here");
    }
    let pathname: string;
    try {
      pathname = decodeURIComponent(new URL(request.url ?? "/", "http://web-app").pathname);
    } catch {
      return sendError(response, 400, "The path is not valid");
    }
    if (pathname.includes("\0")) return sendError(response, 400, "The path is not valid");
    const file = fileAt(pathname) ?? index;
    response.writeHead(200, {
      "content-type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream",
      "content-length": statSync(file).size,
      "x-content-type-options": "nosniff",
      // Hashed asset names never change their content; the page itself is asked for again each time.
      "cache-control": file.startsWith(join(root, "assets") + sep) ? "public, max-age=31536000, immutable" : "no-cache",
    });
    if (request.method === "HEAD") return void response.end();
    createReadStream(file).pipe(response);
  };
}
