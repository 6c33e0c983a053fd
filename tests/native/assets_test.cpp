/*
 * Checks how a request path becomes a served asset: which key answers it, with what content type,
 * and whether a content security policy goes with it. Each test fills an AssetStore and has
 * make_context build a context over it. The store is declared before the context in each test and
 * so outlives it. Most expectations go through serve_asset; decoding, typing and hash order are
 * also tested on their own functions.
 */
#include <gtest/gtest.h>

#include "shell/assets.hpp"
#include "test_context.hpp"

namespace {

using testing_support::AssetStore;
using testing_support::make_context;

// A request path and the key of the asset expected to answer it.
struct Resolution {
  const char* request;
  const char* served_key;
};

TEST(AssetResolution, FollowsTheFallbackChain) {
  AssetStore store;
  auto context = make_context(store, {{"/index.html", "<entry>"},
                                      {"/about.html", "<about>"},
                                      {"/docs/index.html", "<docs>"},
                                      {"/assets/app.js", "js"},
                                      {"/assets/a b.css", "css"}});
  // An exact key wins. Otherwise "/about" finds "/about.html" and "/docs" finds
  // "/docs/index.html", while paths that match nothing, such as the application's own window
  // routes, get the entry page. Parent-directory paths end there too, whether the dots are written
  // plainly or as %2e.
  const Resolution cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/a%20b.css", "/assets/a b.css"},
      {"/window/quick-add", "/index.html"},
      {"/window/notes/0192f0c4-1111-7000-8000-000000000000", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
      {"/assets/%zz", "/index.html"},
  };
  for (const auto& [request, served_key] : cases) {
    auto served = shell::serve_asset(context, request);
    ASSERT_TRUE(served.ok()) << request;
    EXPECT_EQ(served.value().key, served_key) << request;
  }
  // Compares the body as well, so the key and the content are known to belong together.
  EXPECT_EQ(shell::serve_asset(context, "/../../etc/passwd").value().body, "<entry>");
}

TEST(AssetResolution, FailsWhenEvenTheEntryPageIsMissing) {
  AssetStore store;
  // With no "/index.html" in the store, the last fallback has nothing to serve; the error names
  // the path without its leading slash.
  auto context = make_context(store, {{"/assets/app.js", "js"}});
  auto served = shell::serve_asset(context, "/nowhere");
  ASSERT_FALSE(served.ok());
  EXPECT_EQ(served.error(), "asset not found: nowhere");
}

TEST(AssetResolution, PercentDecodingKeepsMalformedEscapes) {
  EXPECT_EQ(shell::percent_decode("a%20b%2Fc"), "a b/c");
  // An escape needs two hex digits: here none follow, "%4" has one, and in "%g1x" the g is not a
  // digit. The text then stays as it was.
  EXPECT_EQ(shell::percent_decode("100%"), "100%");
  EXPECT_EQ(shell::percent_decode("%4"), "%4");
  EXPECT_EQ(shell::percent_decode("%g1x"), "%g1x");
}

TEST(ContentTypes, ComeFromContentThenExtension) {
  struct Case {
    const char* key;
    // A std::string, because the wasm bodies begin with a zero byte; they are built with an
    // explicit length of 8, where a C string would be empty.
    std::string body;
    const char* type;
  };
  // The wasm signature decides even for a .bin name, but markup in a file without an extension
  // does not make it HTML. Extensions match in either case.
  const Case cases[] = {
      {"/index.html", "<!doctype html>", "text/html"},
      {"/assets/index-x.js", "export {}", "text/javascript"},
      {"/assets/index-x.css", "body{}", "text/css"},
      {"/assets/sqlite3-x.wasm", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"/assets/module.bin", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"/_redirects", "/* /index.html 200", "application/octet-stream"},
      {"/LICENSE", "<script>", "application/octet-stream"},
      {"/assets/data.xyz", "x", "application/octet-stream"},
      {"/assets/INDEX.JS", "x", "text/javascript"},
      {"/Guide.HTML", "<p>", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::content_type_for(c.key, c.body), c.type) << c.key;
}

TEST(ContentSecurityPolicy, OnlyPagesCarryItWithTheScriptHashesInScriptSrc) {
  AssetStore store;
  auto context = make_context(store, {{"/index.html", "<entry>"}, {"/assets/index-x.css", "body{}"}});
  auto page = shell::serve_asset(context, "/window/notes/abc");
  ASSERT_TRUE(page.ok());
  ASSERT_TRUE(page.value().content_security_policy.has_value());
  // The two hashes are not set in this test; they come with the context from make_context.
  EXPECT_EQ(*page.value().content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'unsafe-inline'");
  auto sheet = shell::serve_asset(context, "/assets/index-x.css");
  ASSERT_TRUE(sheet.ok());
  EXPECT_FALSE(sheet.value().content_security_policy.has_value());
  EXPECT_EQ(sheet.value().content_type, "text/css");
}

TEST(ContentSecurityPolicy, EveryResponseServedAsAPageCarriesItAndNothingElseIsServedAsOne) {
  AssetStore store;
  auto context = make_context(store, {{"/index.html", "<entry>"}, {"/Guide.HTML", "<guide>"}, {"/NOTES", "<b>x</b>"}});
  // Three ways to a page: an upper-case extension, an exact key and the fallback for an unknown
  // route.
  for (const char* request : {"/Guide.HTML", "/index.html", "/no/such/route"}) {
    auto served = shell::serve_asset(context, request);
    ASSERT_TRUE(served.ok()) << request;
    EXPECT_EQ(served.value().content_type, "text/html") << request;
    EXPECT_TRUE(served.value().content_security_policy.has_value()) << request;
  }
  // The body looks like markup, but the key has no extension, so it is served as plain bytes and
  // needs no policy.
  auto unknown = shell::serve_asset(context, "/NOTES");
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(unknown.value().content_type, "application/octet-stream");
  EXPECT_FALSE(unknown.value().content_security_policy.has_value());
}

TEST(ContentSecurityPolicy, PageInlineHashesFollowTheFileHashes) {
  AssetStore store;
  auto context = make_context(store, {{"/index.html", "<entry>"}, {"/other.html", "<other>"}});
  // One page has an empty list and the other a hash of its own, which must follow the shared ones
  // and stay out of the first page's list.
  context.page_inline_hashes = {{"/index.html", {}}, {"/other.html", {"'sha256-CCC='"}}};
  EXPECT_EQ(shell::page_script_hashes(context, "/index.html"),
            (std::vector<std::string>{"'sha256-AAA='", "'sha256-BBB='"}));
  EXPECT_EQ(shell::page_script_hashes(context, "/other.html"),
            (std::vector<std::string>{"'sha256-AAA='", "'sha256-BBB='", "'sha256-CCC='"}));
}

}  // namespace
