/*
 * Turns a crash into the JSON event that is spooled or sent. Return addresses first become frames,
 * by one of two routes: symbolize_here looks them up in the process that is still running, while
 * symbolize_recorded maps addresses from an earlier process onto the images loaded now. make_event
 * then combines the frames, the module list and the settings into one document. An address that
 * cannot be resolved still yields a frame, so the stack keeps its depth.
 */
#include "crashreport/event.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <sys/random.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace crashreport {

namespace {

std::string address_text(std::uintptr_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
  return text;
}

const char* architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "arm64";
#else
  return "unknown";
#endif
}

nlohmann::json contexts() {
  nlohmann::json os = {{"name", "Linux"}};
  utsname names{};
  // The node name is the host's name and never leaves the machine.
  if (uname(&names) == 0) {
    os["kernel_version"] = names.release;
    os["version"] = names.release;
  }
  return {
      {"os", os},
      {"device", {{"arch", architecture()}}},
      {"runtime", {{"name", "C++"}, {"version", std::to_string(__cplusplus)}}},
  };
}

const LoadedModule* module_containing(const std::vector<LoadedModule>& modules, std::uintptr_t address) {
  for (const LoadedModule& module : modules)
    if (address >= module.base && address - module.base < module.size) return &module;
  return nullptr;
}

}  // namespace

std::string new_event_id() {
  unsigned char bytes[16] = {};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked for, so the loop continues from where the last
  // call stopped.
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : bytes) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0xf];
  }
  return id;
}

std::string demangle(const char* name) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so free has to release it. A name it cannot
  // demangle, such as a plain C symbol, is returned unchanged.
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

std::vector<Frame> symbolize_here(const std::vector<std::uintptr_t>& addresses) {
  std::vector<Frame> frames;
  for (std::uintptr_t address : addresses) {
    Frame frame{address, {}, {}};
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) != 0) {
      // dladdr can find the image without finding a symbol, so the two names are tested
      // separately.
      if (info.dli_sname) frame.function = demangle(info.dli_sname);
      if (info.dli_fname) frame.module = without_home(info.dli_fname);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<Frame> symbolize_recorded(const std::vector<std::uintptr_t>& addresses, const std::vector<LoadedModule>& recorded_modules) {
  std::vector<LoadedModule> current = loaded_modules();
  std::vector<Frame> frames;
  for (std::uintptr_t address : addresses) {
    Frame frame{address, {}, {}};
    if (const LoadedModule* recorded = module_containing(recorded_modules, address)) {
      frame.module = recorded->path;
      // The same image in this process, found by its build id, gives the symbol at the same offset.
      for (const LoadedModule& here : current) {
        // A recorded build id decides alone, even if the paths differ. The path is compared only
        // when the record has no build id.
        bool same = !recorded->build_id.empty() ? here.build_id == recorded->build_id : here.path == recorded->path;
        if (!same) continue;
        Dl_info info{};
        // Images may be loaded at another base in each run, so only the offset carries over:
        // address 0x1234 recorded under base 0x1000 becomes 0x5234 when the image now sits at
        // 0x5000.
        void* mapped = reinterpret_cast<void*>(here.base + (address - recorded->base));
        if (dladdr(mapped, &info) != 0 && info.dli_sname) frame.function = demangle(info.dli_sname);
        break;
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

nlohmann::json make_event(const ExceptionInfo& exception, const std::vector<LoadedModule>& modules, const EventSettings& settings,
                          long long unix_ms, const std::string& event_id) {
  nlohmann::json frames = nlohmann::json::array();
  // The service lists frames oldest first.
  for (auto frame = exception.frames.rbegin(); frame != exception.frames.rend(); ++frame) {
    nlohmann::json entry = {{"instruction_addr", address_text(frame->address)}};
    if (!frame->function.empty()) entry["function"] = frame->function;
    if (!frame->module.empty()) entry["package"] = frame->module;
    frames.push_back(std::move(entry));
  }
  nlohmann::json images = nlohmann::json::array();
  for (const LoadedModule& module : modules) {
    nlohmann::json image = {
        {"type", "elf"}, {"code_file", module.path}, {"image_addr", address_text(module.base)}, {"image_size", module.size}};
    if (!module.build_id.empty()) {
      image["code_id"] = module.build_id;
      image["debug_id"] = debug_id(module.build_id);
    }
    images.push_back(std::move(image));
  }
  nlohmann::json entry = {
      {"type", exception.type},
      {"mechanism", {{"type", exception.mechanism}, {"handled", false}}},
      {"stacktrace", {{"frames", frames}}},
  };
  // Crashes from a signal carry no message, so the key is left out instead of being written empty.
  if (!exception.value.empty()) entry["value"] = exception.value;
  nlohmann::json event = {
      {"event_id", event_id},
      {"timestamp", static_cast<double>(unix_ms) / 1000.0},
      {"platform", "native"},
      {"level", "fatal"},
      {"environment", settings.environment},
      {"contexts", contexts()},
      {"exception", {{"values", nlohmann::json::array({entry})}}},
      {"debug_meta", {{"images", images}}},
  };
  if (!settings.release.empty()) event["release"] = settings.release;
  return event;
}

}  // namespace crashreport
