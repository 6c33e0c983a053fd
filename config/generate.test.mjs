import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import {
  contentSecurityPolicy,
  decodePng,
  isEmbedded,
  permissions,
  permissionTable,
  scriptHash,
  settings,
} from "./generate.mjs";

test("script hashes are taken after CR LF and lone CR become LF", () => {
  const unix = scriptHash(Buffer.from("let a = 1;\nlet b = 2;\n"));
  assert.equal(scriptHash(Buffer.from("let a = 1;\r\nlet b = 2;\r\n")), unix);
  assert.equal(scriptHash(Buffer.from("let a = 1;\rlet b = 2;\r")), unix);
  assert.notEqual(scriptHash(Buffer.from("let a = 1;\n\nlet b = 2;\n")), unix);
  assert.equal(scriptHash(Buffer.alloc(0)), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
});

const text = (policy) => policy.map(([name, sources]) => `${name} ${sources.join(" ")}`).join("; ");

test("the production policy lists its directives and sources in order", () => {
  const policy = contentSecurityPolicy({ dev: false, release: false, settings });
  assert.deepEqual(policy.map(([name]) => name), [
    "base-uri", "connect-src", "default-src", "font-src", "img-src", "object-src", "script-src", "style-src",
  ]);
  assert.equal(
    text(policy),
    "base-uri 'self'; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:3010 ws://127.0.0.1:3010 " +
      `https://${settings.serviceHost} wss://${settings.serviceHost} https://*.${settings.crashReportIngestDomain} ` +
      `https://${settings.analyticsIngestHost}; default-src 'self'; ` +
      "font-src 'self' data:; img-src 'self' data: blob: asset: http://asset.localhost; object-src 'none'; " +
      "script-src 'self'; style-src 'self' 'unsafe-inline'",
  );
});

test("the development policy admits the dev server and inline scripts; release drops local addresses", () => {
  const dev = Object.fromEntries(contentSecurityPolicy({ dev: true, release: false, settings }));
  const connect = dev["connect-src"];
  assert.deepEqual(connect.slice(connect.indexOf(`wss://${settings.serviceHost}`) + 1, connect.indexOf(`wss://${settings.serviceHost}`) + 3),
    ["http://127.0.0.1:5180", "ws://127.0.0.1:5180"]);
  assert.deepEqual(dev["script-src"].slice(0, 2), ["'self'", "'unsafe-inline'"]);
  const release = text(contentSecurityPolicy({ dev: false, release: true, settings }));
  assert.ok(!release.includes("127.0.0.1"));
});

test("the permission table has 128 sorted keys, the event set granted twice", () => {
  const { entries, scopes } = permissionTable({ release: false, settings, permissions });
  assert.equal(entries.length, 128);
  const keys = entries.map(([key]) => key);
  assert.deepEqual(keys, [...keys].sort());
  const twice = entries.filter(([, grants]) => grants.length === 2).map(([key]) => key);
  assert.deepEqual(twice, ["plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten"]);
  for (const [, grants] of entries) for (const grant of grants) assert.deepEqual(grant.windows, ["main", "note-*", "quick-add"]);
  assert.ok(!keys.some((key) => key.startsWith("plugin:global-shortcut|") || key === "plugin:window|set_size"));
  assert.equal(entries.find(([key]) => key === "plugin:opener|open_url")[1][0].scope, "opener");
  assert.deepEqual(scopes.opener.allow, [
    `https://${settings.serviceHost}/auth/oauth/*`, `https://${settings.websiteHost}/*`, `http://${settings.localService}/auth/oauth/*`,
  ]);
  const release = permissionTable({ release: true, settings, permissions });
  assert.equal(release.scopes.opener.allow.length, 2);
});

test("the default window icon decodes to 32×32 RGBA pixels", () => {
  const icon = decodePng(readFileSync(new URL("../icons/32x32.png", import.meta.url)));
  assert.equal(icon.width, 32);
  assert.equal(icon.height, 32);
  assert.equal(icon.pixels.length, 4096);
  assert.throws(() => decodePng(Buffer.from("not a png")), /not a PNG/);
});

test("the static host's deployment files stay out of the asset table", () => {
  assert.equal(isEmbedded("/_headers"), false);
  assert.equal(isEmbedded("/_redirects"), false);
  for (const key of ["/index.html", "/assets/index-x.js", "/assets/_headers", "/_headers.html"]) assert.equal(isEmbedded(key), true, key);
});
