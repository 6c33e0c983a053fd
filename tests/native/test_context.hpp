/*
 * Builds an AppContext in memory whose asset table points into an AssetStore instead of owning its
 * data. make_context puts each key and compressed body into the store and records views of them,
 * so the store has to outlive the context and any app built from it.
 */
#pragma once
// A small application context for tests: a few assets compressed on the spot and the
// standard grant for the app's window labels.

#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "shell/context.hpp"

namespace testing_support {

class AssetStore {
 public:
  std::span<const std::uint8_t> compress(const std::string& text) {
    // Sized for the worst case, since the encoder fails if the output doesn't fit; size goes in as
    // the capacity and comes back as the length used.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    blobs_.push_back(std::move(out));
    return blobs_.back();
  }

  std::string_view keep(std::string key) { return keys_.emplace_back(std::move(key)); }

 private:
  // A deque leaves existing elements in place when it grows, so views handed out earlier stay
  // valid. In a vector, a short key's characters would move with the string.
  std::deque<std::vector<std::uint8_t>> blobs_;
  std::deque<std::string> keys_;  // the table refers to its keys
};

inline shell::AppContext make_context(AssetStore& store, std::vector<std::pair<std::string, std::string>> files) {
  shell::AppContext context;
  context.identity = {"Orbalune", "0.1.0", "ai.kestrava.orbalune", "Orbalune desktop app", "orbalune-desktop"};
  shell::WindowConfig main;
  main.label = "main";
  main.title = "Orbalune";
  main.width = 1180;
  main.height = 780;
  context.windows.push_back(main);
  // Puts the asset table in key order whatever order the caller lists the files in.
  std::sort(files.begin(), files.end());
  for (auto& [key, body] : files) context.assets.push_back({store.keep(key), store.compress(body)});
  context.script_hashes = {"'sha256-AAA='", "'sha256-BBB='"};
  context.page_inline_hashes = {{"/index.html", {}}};
  context.csp = {{"default-src", {"'self'"}}, {"script-src", {"'self'"}}, {"style-src", {"'self'", "'unsafe-inline'"}}};
  std::vector<std::string> windows{"main", "note-*", "quick-add"};
  for (const char* key : {"plugin:app|version", "plugin:event|emit", "plugin:event|listen", "plugin:event|unlisten",
                          "plugin:window|hide", "plugin:window|show"})
    context.permissions.push_back({key, {{windows, std::nullopt}}});
  return context;
}

}  // namespace testing_support
