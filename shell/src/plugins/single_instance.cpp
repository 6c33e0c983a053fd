// One running instance per user and data directory. The first launch listens on a Unix socket in
// the user's private runtime directory; a later launch connects, hands over its arguments and
// working directory, waits for the acknowledgement and exits before it opens anything.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "plugins/registered_plugin.hpp"
#include "shell/backend.hpp"
#include "shell/data_dir.hpp"
#include "shell/desktop.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

constexpr std::size_t kMaxMessageBytes = 1 << 20;
constexpr char kAck = 'k';
// A launch hands over a few hundred bytes at once; a client slower than this is not one.
constexpr auto kClientDeadline = std::chrono::seconds(2);
constexpr std::size_t kMaxClients = 16;

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Different data directories are different users of the program, each with its own instance.
std::string fnv1a_hex(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return make_error("single-instance socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

void set_timeout(int fd, int option, int seconds) {
  timeval timeout{seconds, 0};
  setsockopt(fd, SOL_SOCKET, option, &timeout, sizeof timeout);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

enum class HandOver { Delivered, NoInstance };

// Gives this launch to the instance listening at `path`, if there is one.
Result<HandOver> hand_over(const std::filesystem::path& path, const Launch& launch) {
  auto address = socket_address(path);
  if (!address) return Error{address.error()};
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return make_error(errno_text("single-instance socket"));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.value()), sizeof address.value()) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return HandOver::NoInstance;
    return make_error(errno_text("single-instance connect"));
  }
  set_timeout(fd.get(), SO_SNDTIMEO, 5);
  set_timeout(fd.get(), SO_RCVTIMEO, 5);
  std::string message = Json{{"args", launch.args}, {"cwd", launch.cwd}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (!write_all(fd.get(), message)) return make_error(errno_text("single-instance hand-over"));
  ::shutdown(fd.get(), SHUT_WR);
  char ack = 0;
  ssize_t got = ::recv(fd.get(), &ack, 1, 0);
  if (got != 1 || ack != kAck) return make_error("the running instance did not take the launch over");
  return HandOver::Delivered;
}

std::optional<Launch> parse_launch(const std::string& text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  auto args = parsed.find("args");
  auto cwd = parsed.find("cwd");
  if (args == parsed.end() || !args->is_array() || cwd == parsed.end() || !cwd->is_string()) return std::nullopt;
  Launch launch;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    launch.args.push_back(arg.get<std::string>());
  }
  launch.cwd = cwd->get<std::string>();
  return launch;
}

// Accepts hand-overs on its own thread until destroyed.
class Listener {
 public:
  using OnLaunch = std::function<void(Launch)>;

  static Result<std::unique_ptr<Listener>> bind(const std::filesystem::path& path, OnLaunch on_launch,
                                                 int& bind_errno) {
    bind_errno = 0;
    auto address = socket_address(path);
    if (!address) return Error{address.error()};
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return make_error(errno_text("single-instance socket"));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.value()), sizeof address.value()) != 0) {
      bind_errno = errno;
      return make_error(errno_text("single-instance bind"));
    }
    ::chmod(path.c_str(), 0600);
    if (::listen(fd.get(), 8) != 0) return make_error(errno_text("single-instance listen"));
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return make_error(errno_text("single-instance pipe"));
    auto listener = std::unique_ptr<Listener>(new Listener(path, std::move(fd), Fd(pipe_fds[0]), Fd(pipe_fds[1])));
    listener->thread_ = std::thread([raw = listener.get(), on_launch = std::move(on_launch)] { raw->serve(on_launch); });
    return listener;
  }

  ~Listener() {
    char wake = 1;
    (void)::write(wake_write_.get(), &wake, 1);
    if (thread_.joinable()) thread_.join();
    listen_fd_.reset();
    ::unlink(path_.c_str());
  }

 private:
  Listener(std::filesystem::path path, Fd listen_fd, Fd wake_read, Fd wake_write)
      : path_(std::move(path)), listen_fd_(std::move(listen_fd)), wake_read_(std::move(wake_read)),
        wake_write_(std::move(wake_write)) {}

  // A hand-over in progress: what it sent so far and when it must be complete.
  struct Client {
    Fd fd;
    std::string text;
    std::chrono::steady_clock::time_point deadline;
  };

  // Every client is read as its bytes arrive, so one that trickles or stalls delays no other and
  // is cut off at its deadline.
  void serve(const OnLaunch& on_launch) {
    std::vector<Client> clients;
    for (;;) {
      std::vector<pollfd> fds{{listen_fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      for (const auto& client : clients) fds.push_back({client.fd.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), poll_timeout(clients)) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      const auto now = std::chrono::steady_clock::now();
      for (std::size_t i = clients.size(); i-- > 0;) {
        Reading reading = fds[2 + i].revents ? read_some(clients[i]) : Reading::More;
        if (reading == Reading::Complete) {
          if (auto launch = parse_launch(clients[i].text)) {
            (void)::send(clients[i].fd.get(), &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            on_launch(std::move(*launch));
          }
        }
        if (reading != Reading::More || now >= clients[i].deadline)
          clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (fds[0].revents & POLLIN) {
        Fd client(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (client && clients.size() < kMaxClients && is_same_user(client.get()))
          clients.push_back({std::move(client), {}, now + kClientDeadline});
      }
    }
  }

  static int poll_timeout(const std::vector<Client>& clients) {
    if (clients.empty()) return -1;
    auto first = std::min_element(clients.begin(), clients.end(),
                                  [](const Client& a, const Client& b) { return a.deadline < b.deadline; });
    auto left = std::chrono::ceil<std::chrono::milliseconds>(first->deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
  }

  // Only a process of this same user may hand a launch over; the directory is private already.
  static bool is_same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
  }

  enum class Reading { More, Complete, Failed };

  // Complete once the client closed its side; Failed when it broke off or sent too much.
  static Reading read_some(Client& client) {
    char buffer[4096];
    for (;;) {
      ssize_t got = ::recv(client.fd.get(), buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Reading::More : Reading::Failed;
      if (got == 0) return Reading::Complete;
      client.text.append(buffer, static_cast<std::size_t>(got));
      if (client.text.size() > kMaxMessageBytes) return Reading::Failed;
    }
  }

  std::filesystem::path path_;
  Fd listen_fd_;
  Fd wake_read_;
  Fd wake_write_;
  std::thread thread_;
};

// Removes a socket file no instance listens on any more, but nothing else.
Result<void> remove_stale_socket(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
    return make_error("single-instance socket path is taken by something else: " + path.string());
  ::unlink(path.c_str());
  return {};
}

class SingleInstancePlugin : public RegisteredPlugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceHandler handler)
      : RegisteredPlugin("single-instance"), handler_(std::move(handler)) {}

  Result<void> initialize(App& app) override {
    Desktop* desktop = app.backend().desktop();
    if (!desktop) return {};
    auto runtime_dir = desktop->runtime_directory();
    if (!runtime_dir) return Error{runtime_dir.error()};
    const std::string& identifier = app.context().identity.identifier;
    auto data_dir = app_data_dir(identifier);
    const std::string socket_name = identifier + "-" + fnv1a_hex(data_dir ? data_dir.value().string() : identifier) + ".sock";
    std::filesystem::path path = runtime_dir.value() / socket_name;
    if (path.string().size() >= sizeof(sockaddr_un::sun_path)) {
      // A deep cache folder can make the path longer than a socket address holds. The folder,
      // reached through a descriptor held for as long as the socket lives, gives a short path to
      // the same place, so the socket stays in the user's private folder.
      runtime_dir_fd_.reset(::open(runtime_dir.value().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!runtime_dir_fd_) return make_error(errno_text(("cannot open " + runtime_dir.value().string()).c_str()));
      path = std::filesystem::path("/proc/self/fd") / std::to_string(runtime_dir_fd_.get()) / socket_name;
    }
    const Launch launch{desktop->launch_arguments(), desktop->working_directory()};

    // Launches at the same moment take turns: otherwise one could find the other's socket bound
    // but not yet listening, take it for stale and remove it.
    std::filesystem::path lock_path = path;
    lock_path += ".lock";
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock) (void)::flock(lock.get(), LOCK_EX);

    for (int attempt = 0; attempt < 3; ++attempt) {
      auto handed = hand_over(path, launch);
      if (!handed) return Error{handed.error()};
      if (handed.value() == HandOver::Delivered) {
        std::fflush(nullptr);
        std::exit(0);
      }
      if (auto removed = remove_stale_socket(path); !removed) return removed;
      Backend* backend = &app.backend();
      int bind_errno = 0;
      auto listener = Listener::bind(path, [backend, weak = app.weak(), handler = handler_](Launch received) {
        backend->post([weak, handler, received = std::move(received)] {
          auto core = weak.lock();
          if (!core) return;
          App app(core);
          for (const auto& name : app.plugin_names())
            if (auto* observer = dynamic_cast<SecondLaunchObserver*>(app.plugin(name)))
              observer->on_second_launch(app, received.args);
          if (handler) handler(app, received.args, received.cwd);
        });
      }, bind_errno);
      if (listener) {
        listener_ = std::move(listener).value();
        return {};
      }
      if (bind_errno != EADDRINUSE) return Error{listener.error()};
    }
    return make_error("single-instance: could not listen or hand over at " + path.string());
  }

 private:
  SecondInstanceHandler handler_;
  // Declared before the listener, which removes its socket through it on the way out.
  Fd runtime_dir_fd_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceHandler on_second_instance) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_instance));
}

}  // namespace shell
