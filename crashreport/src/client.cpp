#include "crashreport/client.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <typeinfo>
#include <vector>

#include "crashreport/dsn.hpp"
#include "crashreport/envelope.hpp"
#include "crashreport/event.hpp"
#include "crashreport/spool.hpp"
#include "shell/http_post.hpp"
#include "shell/signal_stack.hpp"

namespace crashreport {

namespace {

constexpr const char* kSdkName = "crashreport.native";
constexpr const char* kSdkVersion = "0.1.0";
constexpr int kMaxFrames = 64;
constexpr std::size_t kMaxBreadcrumbs = 100;
constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// What the crash paths need beyond the handlers, prepared on the worker thread so that the start
// only installs the handlers. The signal path may not allocate, so it is all built beforehand.
struct Prepared {
  std::vector<LoadedModule> modules;
  std::string raw_modules;
};

struct Client {
  Options options;
  Dsn dsn;
  EventSettings settings;
  std::string raw_path;
  std::atomic<const Prepared*> prepared{nullptr};
  std::mutex breadcrumbs_mutex;
  std::vector<nlohmann::json> breadcrumbs;
};

// Lives for the whole process on purpose: a crash during exit still finds it.
Client* client = nullptr;
std::atomic<bool> reported{false};
std::array<char, 64 * 1024> alternate_stack{};

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool consented(const std::atomic<bool>* consent) { return consent == nullptr || consent->load(std::memory_order_relaxed); }

// A crash in the first moments of the process may come before the worker has the module list
// and the spool folder ready: it waits for them, briefly, with calls a signal handler may make.
const Prepared* wait_for_prepared() noexcept {
  constexpr int kPolls = 1000;
  for (int poll = 0; poll < kPolls; ++poll) {
    if (const Prepared* prepared = client->prepared.load(std::memory_order_acquire)) return prepared;
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  return nullptr;
}

std::vector<std::uintptr_t> current_stack() {
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  std::vector<std::uintptr_t> addresses;
  // The first two are this function and the capture path itself.
  for (int i = 2; i < count; ++i) addresses.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
  return addresses;
}

void spool_exception(ExceptionInfo exception) {
  if (!client || !consented(client->options.consent)) return;
  exception.frames = symbolize_here(current_stack());
  const Prepared* prepared = wait_for_prepared();
  long long at = now_ms();
  nlohmann::json event = make_event(exception, prepared ? prepared->modules : std::vector<LoadedModule>{}, client->settings, at, new_event_id());
  {
    std::lock_guard lock(client->breadcrumbs_mutex);
    if (!client->breadcrumbs.empty()) event["breadcrumbs"] = client->breadcrumbs;
  }
  std::optional<nlohmann::json> filtered = client->options.before_send ? client->options.before_send(std::move(event)) : std::move(event);
  if (filtered) write_event_file(client->options.spool_dir, *filtered, at);
}

void on_fatal_signal(int signal, siginfo_t*, void*) {
  if (client && !reported.exchange(true) && consented(client->options.consent)) {
    // Waited for first: the worker's stack walk has loaded the unwinder by then.
    const Prepared* prepared = wait_for_prepared();
    void* frames[kMaxFrames];
    int count = prepared ? backtrace(frames, kMaxFrames) : 0;
    int fd = ::open(client->raw_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (prepared) write_raw_record(fd, signal, frames, count, prepared->raw_modules.data(), prepared->raw_modules.size());
      else write_raw_record(fd, signal, frames, count, "", 0);
      ::close(fd);
    }
  }
  // The default action ends the process once this handler returns.
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
  raise(signal);
}

[[noreturn]] void on_terminate() {
  if (!reported.exchange(true)) {
    ExceptionInfo exception;
    exception.mechanism = "terminate";
    exception.type = "std::terminate";
    if (std::exception_ptr current = std::current_exception()) {
      if (const std::type_info* type = abi::__cxa_current_exception_type()) exception.type = demangle(type->name());
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& error) {
        exception.value = error.what();
      } catch (...) {
      }
    }
    try {
      spool_exception(std::move(exception));
    } catch (...) {
    }
  }
  std::abort();  // its signal finds the report already made and adds none
}

void install_handlers() {
  stack_t stack{};
  stack.ss_sp = alternate_stack.data();
  stack.ss_size = alternate_stack.size();
  sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_sigaction = &on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
  std::set_terminate(&on_terminate);
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::optional<nlohmann::json> event_from_file(const std::filesystem::path& path, const EventSettings& settings) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  if (path.extension() == ".json") {
    nlohmann::json event = nlohmann::json::parse(*text, nullptr, false);
    if (event.is_discarded() || !event.is_object()) return std::nullopt;
    return event;
  }
  auto record = parse_raw_record(*text);
  if (!record) return std::nullopt;
  ExceptionInfo exception;
  exception.type = signal_name(record->signal);
  exception.mechanism = "signalhandler";
  exception.frames = symbolize_recorded(record->frames, record->modules);
  // The record was written when the crash happened.
  struct stat info{};
  long long at = ::stat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec * 1000LL + info.st_mtim.tv_nsec / 1000000 : now_ms();
  return make_event(exception, record->modules, settings, at, new_event_id());
}

struct Sender {
  Options options;
  Dsn dsn;
  EventSettings settings;
  bool verify_tls = true;

  void run() const {
    prune_spool(options.spool_dir, options.max_spooled);
    std::error_code error;
    for (const std::filesystem::path& path : list_spool(options.spool_dir)) {
      if (!consented(options.consent)) {
        std::filesystem::remove(path, error);  // unread: the user said no
        continue;
      }
      std::optional<nlohmann::json> event = event_from_file(path, settings);
      if (event && options.before_send) event = options.before_send(std::move(*event));
      if (!event) {
        std::filesystem::remove(path, error);
        continue;
      }
      if (!consented(options.consent)) {
        std::filesystem::remove(path, error);
        continue;
      }
      shell::PostRequest request;
      request.url = envelope_url(dsn);
      request.body = make_envelope(*event, dsn, utc_timestamp(now_ms()), {kSdkName, kSdkVersion});
      request.headers = {"Content-Type: application/x-sentry-envelope",
                         "X-Sentry-Auth: " + auth_header(dsn, std::string(kSdkName) + "/" + kSdkVersion)};
      request.user_agent = options.user_agent;
      request.allow_plain_http = dsn.scheme == "http";
      request.verify_tls = verify_tls;
      auto status = shell::http_post(request);
      // Unreachable, busy or limiting: the rest waits for the next start.
      if (!status || status.value() == 429 || status.value() >= 500) return;
      // Accepted, or refused for good: either way it is never sent again.
      std::filesystem::remove(path, error);
    }
  }
};

}  // namespace

Options with_environment_overrides(Options options) {
  if (const char* dsn = std::getenv("CRASHREPORT_DSN")) options.dsn = dsn;
  if (const char* release = std::getenv("CRASHREPORT_RELEASE"); release && *release) options.release = release;
  if (const char* environment = std::getenv("CRASHREPORT_ENVIRONMENT"); environment && *environment) options.environment = environment;
  return options;
}

namespace {

// Everything the crash paths need besides the handlers, made off the start path.
void prepare(Client& state) {
  std::error_code error;
  std::filesystem::create_directories(state.options.spool_dir, error);
  auto prepared = std::make_unique<Prepared>();
  prepared->modules = loaded_modules();
  prepared->raw_modules = raw_module_lines(prepared->modules);
  // The first stack walk loads the unwinder; done here, the signal path never allocates for it.
  void* warm[1];
  backtrace(warm, 1);
  state.prepared.store(prepared.release(), std::memory_order_release);
}

}  // namespace

bool start(Options options) {
  if (client) return true;
  std::optional<Dsn> dsn = parse_dsn(options.dsn);
  if (!dsn || options.spool_dir.empty()) return false;
  auto state = std::make_unique<Client>();
  state->dsn = *dsn;
  state->settings = {options.release, options.environment};
  state->raw_path = (options.spool_dir / spool_name(now_ms(), static_cast<long>(::getpid()), "raw")).string();
  state->options = std::move(options);
  Sender sender{state->options, state->dsn, state->settings};
#ifdef CRASHREPORT_TEST_HOOKS
  if (const char* insecure = std::getenv("CRASHREPORT_INSECURE"); insecure && std::string_view(insecure) == "1") sender.verify_tls = false;
#endif
  client = state.release();
  install_handlers();
  // Only the handlers are needed at once; the module list, the spool folder and the sending of
  // what earlier runs left all happen on the worker, which never holds up exit.
  std::thread([sender = std::move(sender)] {
    shell::ThreadSignalStack signal_stack;
    prepare(*client);
    sender.run();
  }).detach();
  return true;
}

void add_breadcrumb(nlohmann::json breadcrumb) {
  if (!client) return;
  std::optional<nlohmann::json> kept = client->options.before_breadcrumb ? client->options.before_breadcrumb(std::move(breadcrumb))
                                                                          : std::optional<nlohmann::json>(std::move(breadcrumb));
  if (!kept) return;
  std::lock_guard lock(client->breadcrumbs_mutex);
  if (client->breadcrumbs.size() == kMaxBreadcrumbs) client->breadcrumbs.erase(client->breadcrumbs.begin());
  client->breadcrumbs.push_back(std::move(*kept));
}

void capture_fatal(std::string_view message) {
  if (reported.exchange(true)) return;
  ExceptionInfo exception;
  exception.type = "fatal";
  exception.value = std::string(message);
  exception.mechanism = "fatal";
  try {
    spool_exception(std::move(exception));
  } catch (...) {
  }
}

}  // namespace crashreport
