// Self-update: asks the templated endpoint for a newer release, downloads it, verifies its
// minisign signature and only then installs it for the next start.
#include <cstdlib>
#include <map>
#include <mutex>

#include "plugins/install_layout.hpp"
#include "plugins/registered_plugin.hpp"
#include "plugins/update_install.hpp"
#include "plugins/update_manifest.hpp"
#include "plugins/update_signature.hpp"
#include "plugins/update_transfer.hpp"
#include "plugins/url_scope.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

constexpr const char* kInvalidRelease = "Could not fetch a valid release JSON from the remote";
constexpr const char* kProgressEvent = "updater://progress";
constexpr const char* kNotInstallable =
    "This copy is not running from the updater's install folder, so an installed update would never run: "
    "install the new version the way this copy was installed";

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#elif defined(__i386__)
constexpr const char* kArch = "i686";
#else
constexpr const char* kArch = "unknown";
#endif

// The search resumes after the inserted text, so a value that itself contains the placeholder is
// not expanded again. `from` must not be empty, or the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A release names its version in the signed trusted comment ("version:0.2.0 file:…"); the
// manifest's own field is unsigned, so an old genuine archive could otherwise be offered as new.
Result<SemanticVersion> signed_version(const std::string& trusted_comment, const SemanticVersion& offered) {
  auto field = trusted_comment_field(trusted_comment, "version");
  if (!field) return make_error("The update signature does not name the release's version");
  auto version = parse_semantic_version(*field);
  // Compares the text and not the order, so build metadata counts too: "1.2.0+a" does not pass for
  // "1.2.0+b", although compare_versions calls them equal. A leading "v" is already gone on both
  // sides.
  if (!version || version->text != offered.text)
    return make_error("The update signature is for version " + *field + ", not the offered " + offered.text);
  return std::move(*version);
}

struct Settings {
  std::string endpoint;  // template
  std::string pubkey;
};

// Works in two steps joined by a handle: check stores a manifest under a new rid, and
// download_and_install looks it up by that rid. Both run as spawned tasks, so pending_ and
// next_rid_ are touched only under mutex_. settings_ has no lock: it is written in initialize
// alone, which must finish before commands arrive.
class UpdaterPlugin : public RegisteredPlugin {
 public:
  UpdaterPlugin() : RegisteredPlugin("updater") {}

  Result<void> initialize(App& app) override {
    const Json& all = app.context().plugin_settings;
    auto entry = all.find("updater");
    if (entry == all.end() || !entry->is_object()) return {};  // an app without updates
    auto endpoints = entry->find("endpoints");
    // Only the first endpoint is used. Anything but a string there leaves the setting empty, which
    // check reports when it is asked.
    if (endpoints != entry->end() && endpoints->is_array() && !endpoints->empty() && endpoints->front().is_string())
      settings_.endpoint = endpoints->front().get<std::string>();
    if (auto key = entry->find("pubkey"); key != entry->end() && key->is_string()) settings_.pubkey = key->get<std::string>();
#ifdef WEBSHELL_TEST_HOOKS
    // End-to-end tests publish releases from a local server, signed with a key of their own.
    if (const char* endpoint = std::getenv("WEBSHELL_TEST_UPDATER_ENDPOINT"); endpoint && *endpoint) settings_.endpoint = endpoint;
    if (const char* key = std::getenv("WEBSHELL_TEST_UPDATER_PUBKEY"); key && *key) settings_.pubkey = key;
#endif
    return {};
  }

  bool handle(App& app, std::string_view command, Invoke& call, const std::optional<std::string>&) override {
    if (command == "check") {
      // The task may run after handle has returned, so it gets copies and no reference to `call`.
      // It also captures `this`, so the plugin must outlive its tasks.
      Responder responder = call.responder;
      app.spawn([this, app, responder]() mutable { check(app, responder); });
    } else if (command == "download_and_install") {
      auto rid = argument<long long>(call, "rid");
      // A bad rid is answered with a rejection, yet the result is still true, because the command
      // was recognised.
      if (!rid) {
        call.responder.reject(rid.error());
        return true;
      }
      Responder responder = call.responder;
      std::string window = call.window;
      long long id = rid.value();
      app.spawn([this, app, responder, window, id]() mutable { download_and_install(app, responder, window, id); });
    } else if (command == "download" || command == "install") {
      call.responder.reject("Command " + call.command + " is not available in this build");
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string user_agent(const App& app) const {
    return app.context().identity.product_name + "/" + app.context().identity.version + " (linux; " + kArch + ")";
  }

  std::optional<SemanticVersion> current_version(const App& app) const {
    return parse_semantic_version(app.context().identity.version);
  }

  // Answers once on every path: null when there is nothing newer, a description with a rid when
  // there is, and a rejection when something fails. Nothing is stored until all checks have
  // passed.
  void check(App& app, const Responder& responder) {
    if (settings_.endpoint.empty()) return responder.reject("No update endpoint is configured");
    auto current = current_version(app);
    if (!current) return responder.reject("The application's own version is not a semantic version");
    // For example, a template ending in "{{target}}/{{arch}}/{{current_version}}" becomes
    // "linux/x86_64/0.1.0" on a 64-bit x86 build of version 0.1.0.
    std::string url = replace_all(settings_.endpoint, "{{target}}", "linux");
    url = replace_all(url, "{{arch}}", kArch);
    url = replace_all(url, "{{current_version}}", current->text);
    // Checked after the placeholders are filled in, so the address tested is the one requested.
    auto parsed = parse_web_url(url);
    if (!parsed || parsed->scheme != "https") return responder.reject("The update endpoint must be an https address");

    TransferLimits limits;
    limits.max_bytes = 1 << 20;
    limits.total_timeout = std::chrono::seconds(60);
    auto fetched = https_get(url, limits, user_agent(app), "application/json");
    if (!fetched) return responder.reject(fetched.error());
    // With status 204 the server itself says there is no update, so there is no body to parse.
    if (fetched.value().status == 204) return responder.resolve(nullptr);
    if (fetched.value().status != 200) return responder.reject(kInvalidRelease);
    auto manifest = parse_update_manifest(fetched.value().body);
    if (!manifest) return responder.reject(kInvalidRelease);
    // Only a strictly newer release is ever offered; an equal or older one means no update.
    if (compare_versions(manifest->version, *current) <= 0) return responder.resolve(nullptr);
    auto key = parse_minisign_key_setting(settings_.pubkey);
    if (!key) return responder.reject(key.error());
    // Checking the signed comment already here keeps an update with a foreign key or a mismatched
    // version from being offered, without fetching the archive.
    auto comment = verify_trusted_comment(key.value(), manifest->signature);
    if (!comment) return responder.reject(comment.error());
    auto version = signed_version(comment.value(), manifest->version);
    if (!version) return responder.reject(version.error());
    // Repeats the test on the signed version, so the decision does not rest on the manifest's
    // unsigned field.
    if (compare_versions(version.value(), *current) <= 0) return responder.resolve(nullptr);

    // Built before the manifest is moved into pending_ below, since it reads from it. Empty date
    // and notes become null. canInstall only informs the caller; download_and_install makes its
    // own check and refuses.
    Json description{{"currentVersion", current->text}, {"version", manifest->version.text},
                     {"date", manifest->pub_date.empty() ? Json() : Json(manifest->pub_date)},
                     {"body", manifest->notes.empty() ? Json() : Json(manifest->notes)}, {"rawJson", manifest->raw},
                     {"canInstall", runs_from_install_layout(app.context().identity.identifier)}};
    {
      // One lock covers both taking the number and storing the entry, so two checks at once cannot
      // share a rid.
      std::lock_guard lock(mutex_);
      long long rid = next_rid_++;
      description["rid"] = rid;
      pending_.emplace(rid, std::move(*manifest));
    }
    responder.resolve(description);
  }

  // Downloads the archive into memory, verifies it, and only then hands the same bytes to
  // install_release. Every failure before the end leaves the pending entry in place, so the same
  // rid can be tried again.
  void download_and_install(App& app, const Responder& responder, const std::string& window, long long rid) {
    std::optional<UpdateManifest> manifest;
    {
      std::lock_guard lock(mutex_);
      // The manifest is copied out so that mutex_ is not held during a download that may take
      // minutes; checks can go on meanwhile.
      if (auto it = pending_.find(rid); it != pending_.end()) manifest = it->second;
    }
    if (!manifest) return responder.reject("No update is known by this handle; check for updates first");
    auto current = current_version(app);
    if (!current) return responder.reject("The application's own version is not a semantic version");
    auto key = parse_minisign_key_setting(settings_.pubkey);
    if (!key) return responder.reject(key.error());
    auto layout = install_layout(app.context().identity.identifier);
    if (!layout) return responder.reject(layout.error());
    // A release written beside a build tree or a packaged copy would never start.
    if (!runs_from_install_layout(app.context().identity.identifier)) return responder.reject(kNotInstallable);

    // One installation at a time.
    std::lock_guard install_lock(install_mutex_);
    // Sends events only to the window that asked for the installation.
    auto progress = [app, window](Json payload) mutable { app.emit_to(window, kProgressEvent, payload); };
    TransferHooks hooks;
    // The hooks capture locals by reference, which holds because https_get does not return before
    // the transfer has ended.
    hooks.started = [&](std::optional<std::uint64_t> length) {
      progress({{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json()}}}});
    };
    hooks.progress = [&](std::size_t chunk) { progress({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}); };
    TransferLimits limits;
    // The limit is 512 MiB, or 536870912 bytes, and the whole archive is held in memory up to that
    // size.
    limits.max_bytes = std::size_t(512) << 20;
    limits.total_timeout = std::chrono::minutes(30);
    auto fetched = https_get(manifest->url, limits, user_agent(app), "application/octet-stream", hooks);
    if (!fetched) return responder.reject(fetched.error());
    if (fetched.value().status != 200)
      return responder.reject("Download request failed with status: " + std::to_string(fetched.value().status));
    // Marks the end of the download, not of the installation: verification or unpacking can still
    // fail, and the responder gives the final answer.
    progress({{"event", "Finished"}});

    const std::string& body = fetched.value().body;
    // A view into the fetched body, without a copy, so `fetched` must live until install_release
    // returns.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    // Nothing is written before the signature holds.
    auto verified = verify_minisign(key.value(), manifest->signature, bytes);
    if (!verified) return responder.reject(verified.error());
    // The comment now comes from a signature that matches these very bytes, so the version is
    // judged again before it is used as the release's name.
    auto version = signed_version(verified.value(), manifest->version);
    if (!version) return responder.reject(version.error());
    if (compare_versions(version.value(), *current) <= 0) return responder.reject("Only a newer version can be installed");
    auto installed = install_release(layout.value(), version.value().text, bytes);
    if (!installed) return responder.reject(installed.error());
    {
      std::lock_guard lock(mutex_);
      // Removed only after a successful installation; from then on the rid is unknown and a new
      // check is needed.
      pending_.erase(rid);
    }
    responder.resolve(nullptr);
  }

  Settings settings_;
  // Guards pending_ and next_rid_, and is held only briefly.
  std::mutex mutex_;
  // Held from before the download until the answer is sent, so a second installation waits here.
  // mutex_ may be taken while this is held, never the other way round.
  std::mutex install_mutex_;
  std::map<long long, UpdateManifest> pending_;
  // Counts up and is not reset, so a rid is not given out twice while the plugin lives.
  long long next_rid_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace shell
