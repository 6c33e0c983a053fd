#!/usr/bin/env node
// Turns the shell configuration, the permission table and the web build output into compiled
// C++ tables: the application context and the Brotli-compressed asset table.
//
//   node config/generate.mjs --out <dir> [--dev] [--release]
//
// --dev      pages come from the development server under the development policy
// --release  drops every local-development address from the policy and the opener scope

import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, utimesSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { brotliCompressSync, constants as zlib, inflateSync } from "node:zlib";

const configDir = dirname(new URL(import.meta.url).pathname);

function fail(message) {
  console.error(`generate: ${message}`);
  process.exit(1);
}

const readJson = (name) => JSON.parse(readFileSync(join(configDir, name), "utf8"));
export const shell = readJson("shell.json");
export const settings = readJson("build-settings.json");
export const permissions = readJson("permissions.json");

// ---------------------------------------------------------------------------------------------
// Pure helpers (exported for the generator's own tests)

export function normalizeLineEndings(buffer) {
  return Buffer.from(buffer.toString("latin1").replace(/\r\n?/g, "\n"), "latin1");
}

export function scriptHash(buffer) {
  return `'sha256-${createHash("sha256").update(normalizeLineEndings(buffer)).digest("base64")}'`;
}

export function contentSecurityPolicy({ dev, release, settings }) {
  const local = release ? [] : [`http://${settings.localService}`, `ws://${settings.localService}`];
  const devServer = dev ? ["http://127.0.0.1:5180", "ws://127.0.0.1:5180"] : [];
  return [
    ["base-uri", ["'self'"]],
    [
      "connect-src",
      [
        "'self'",
        `${settings.bridgeScheme}:`,
        `http://${settings.bridgeScheme}.localhost`,
        ...local,
        `https://${settings.serviceHost}`,
        `wss://${settings.serviceHost}`,
        ...devServer,
        `https://*.${settings.crashReportIngestDomain}`,
        `https://${settings.analyticsIngestHost}`,
      ],
    ],
    ["default-src", ["'self'"]],
    ["font-src", ["'self'", "data:"]],
    ["img-src", ["'self'", "data:", "blob:", `${settings.fileAssetScheme}:`, `http://${settings.fileAssetScheme}.localhost`]],
    ["object-src", ["'none'"]],
    // The analytics client is the build that never loads scripts of its own, so no script host
    // beyond the app is admitted.
    ["script-src", dev ? ["'self'", "'unsafe-inline'"] : ["'self'"]],
    ["style-src", ["'self'", "'unsafe-inline'"]],
  ];
}

export function permissionTable({ release, settings, permissions }) {
  const table = new Map();
  for (const group of permissions.grants) {
    for (const command of group.commands) {
      const key = `${group.prefix}${command}`;
      const grant = { windows: permissions.windows, scope: group.scope ?? null };
      table.set(key, [...(table.get(key) ?? []), grant]);
    }
  }
  const scopes = {};
  for (const [name, scope] of Object.entries(permissions.scopes)) {
    const allow = scope.allow
      .filter((pattern) => !(release && pattern.includes("{localService}")))
      .map((pattern) => pattern.replace(/\{(\w+)\}/g, (_, key) => settings[key] ?? fail(`unknown setting ${key}`)));
    scopes[name] = { allow };
  }
  return { entries: [...table.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)), scopes };
}

// Files the web build leaves for a static host's deployment, not pages or assets of the app.
const deploymentFiles = new Set(["/_headers", "/_redirects"]);
export const isEmbedded = (key) => !deploymentFiles.has(key);

// 8-bit RGBA, non-interlaced PNG only: what the icon set uses.
export function decodePng(buffer) {
  const signature = "89504e470d0a1a0a";
  if (buffer.subarray(0, 8).toString("hex") !== signature) throw new Error("not a PNG file");
  let offset = 8;
  let width = 0, height = 0;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString("latin1", offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 6 || body[12] !== 0) throw new Error("icon must be 8-bit RGBA, non-interlaced");
    } else if (type === "IDAT") data.push(body);
    else if (type === "IEND") break;
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 4;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 4 ? pixels[y * stride + x - 4] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0;
      let value = line[x];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = value & 0xff;
    }
  }
  return { width, height, pixels };
}

// ---------------------------------------------------------------------------------------------

function listFiles(dir) {
  const files = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) files.push(...listFiles(path));
    else files.push(path);
  }
  return files;
}

const cpp = (text) => JSON.stringify(text); // a JSON string is a valid C++ string literal for our ASCII texts

// Unchanged files keep their contents (so nothing recompiles) but get a fresh time, so the
// build sees its outputs as up to date.
function writeIfChanged(path, content) {
  if (existsSync(path) && readFileSync(path).equals(Buffer.from(content))) {
    const now = new Date();
    utimesSync(path, now, now);
    return;
  }
  writeFileSync(path, content);
}

function main() {
  const args = process.argv.slice(2);
  const outIndex = args.indexOf("--out");
  if (outIndex < 0 || !args[outIndex + 1]) fail("usage: generate.mjs --out <dir> [--dev] [--release]");
  const outDir = resolve(args[outIndex + 1]);
  const dev = args.includes("--dev");
  const release = args.includes("--release");
  const distDir = resolve(configDir, shell.build.frontendDist);
  if (!existsSync(join(distDir, "index.html"))) fail(`no web build at ${distDir}; run the web build first`);
  mkdirSync(join(outDir, "assets"), { recursive: true });

  const files = listFiles(distDir)
    .map((path) => ({ path, key: "/" + relative(distDir, path).split("\\").join("/") }))
    .filter(({ key }) => isEmbedded(key))
    .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  const assets = files.map(({ path, key }, index) => {
    const bytes = readFileSync(path);
    const compressed = brotliCompressSync(bytes, {
      params: { [zlib.BROTLI_PARAM_QUALITY]: 11, [zlib.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    });
    const blob = join(outDir, "assets", `${index}.br`);
    writeIfChanged(blob, compressed);
    return { key, bytes, compressed, blob, symbol: `webshell_asset_${index}` };
  });
  const hashes = assets.filter((a) => a.key.endsWith(".js")).map((a) => scriptHash(a.bytes)).sort();
  const pages = assets.filter((a) => a.key.endsWith(".html")).map((a) => {
    const inline = [...a.bytes.toString("utf8").matchAll(/<script\b(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/gi)];
    return { key: a.key, hashes: inline.map((m) => scriptHash(Buffer.from(m[1], "utf8"))).sort() };
  });

  const asm = [
    "// generated: the Brotli-compressed web build",
    // The blobs are included by name: their digest here makes this file change when they do.
    `// content ${createHash("sha256").update(Buffer.concat(assets.map((a) => a.compressed))).digest("hex")}`,
    '.section .note.GNU-stack,"",@progbits',
    ".section .rodata",
    ...assets.flatMap((a) => [".balign 16", `.global ${a.symbol}`, `${a.symbol}:`, `.incbin ${JSON.stringify(a.blob)}`]),
    "",
  ].join("\n");
  writeIfChanged(join(outDir, "assets.S"), asm);

  const icon = decodePng(readFileSync(resolve(configDir, "..", shell.bundle.defaultWindowIcon)));
  const policy = contentSecurityPolicy({ dev, release, settings });
  const table = permissionTable({ release, settings, permissions });
  const windows = shell.app.windows.map((w) => `  {
    shell::WindowConfig w;
    w.label = ${cpp(w.label)}; w.create = ${w.create}; w.url = ${cpp(w.url)}; w.title = ${cpp(w.title)};
    w.width = ${w.width}; w.height = ${w.height};
    ${w.minWidth ? `w.min_width = ${w.minWidth};` : ""} ${w.minHeight ? `w.min_height = ${w.minHeight};` : ""}
    w.center = ${w.center}; w.resizable = ${w.resizable}; w.decorations = ${w.decorations};
    w.transparent = ${w.transparent}; w.visible = ${w.visible}; w.focus = ${w.focus};
    w.always_on_top = ${w.alwaysOnTop}; w.skip_taskbar = ${w.skipTaskbar};
    context.windows.push_back(std::move(w));
  }`);
  const pluginSettings = {
    "deep-link": { desktop: { schemes: ["orbalune"] } },
    updater: {
      endpoints: [`https://${settings.serviceHost}/desktop/updates/{{target}}/{{arch}}/{{current_version}}`],
      pubkey: settings.updaterPublicKey ?? "",
    },
  };

  const source = `// generated from config/: do not edit
#include <cstdint>
#include <span>

#include "generated_context.hpp"

extern "C" {
${assets.map((a) => `extern const std::uint8_t ${a.symbol}[];`).join("\n")}
}

namespace {
const std::uint8_t kDefaultIcon[] = {${[...icon.pixels].join(",")}};
}

shell::Identity generated_identity() {
  return {${cpp(shell.productName)}, ${cpp(shell.version)}, ${cpp(shell.identifier)}, ${cpp(shell.description)}, ${cpp(shell.packageName)}};
}

shell::AppContext generated_context() {
  shell::AppContext context;
  context.identity = generated_identity();
${windows.join("\n")}
  context.default_window_icon = shell::Icon{${icon.width}, ${icon.height}, std::span<const std::uint8_t>(kDefaultIcon, sizeof kDefaultIcon)};
  context.scheme = ${cpp(shell.app.scheme)};
  context.host = ${cpp(shell.app.host)};
${dev ? `  context.dev_url = ${cpp(shell.build.devUrl)};` : ""}
  context.assets = {
${assets.map((a) => `    {${cpp(a.key)}, std::span<const std::uint8_t>(${a.symbol}, ${a.compressed.length})},`).join("\n")}
  };
  context.script_hashes = {${hashes.map(cpp).join(", ")}};
  context.page_inline_hashes = {
${pages.map((p) => `    {${cpp(p.key)}, {${p.hashes.map(cpp).join(", ")}}},`).join("\n")}
  };
  context.csp = {
${policy.map(([name, sources]) => `    {${cpp(name)}, {${sources.map(cpp).join(", ")}}},`).join("\n")}
  };
  context.plugin_settings = shell::Json::parse(${cpp(JSON.stringify(pluginSettings))});
  context.permissions = {
${table.entries.map(([key, grants]) => `    {${cpp(key)}, {${grants.map((g) => `{{${g.windows.map(cpp).join(", ")}}, ${g.scope ? cpp(g.scope) : "std::nullopt"}}`).join(", ")}}},`).join("\n")}
  };
  context.permission_scopes = shell::Json::parse(${cpp(JSON.stringify(table.scopes))});
  return context;
}
`;
  writeIfChanged(join(outDir, "generated_context.cpp"), source);
  const summary = assets.map((a) => `${a.key} ${a.compressed.length}/${a.bytes.length}`).join(", ");
  console.log(`generate: ${assets.length} assets (${summary}); ${table.entries.length} permission keys`);
}

if (process.argv[1] && resolve(process.argv[1]) === new URL(import.meta.url).pathname) main();
