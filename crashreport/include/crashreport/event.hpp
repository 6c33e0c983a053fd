#pragma once
// Building a crash event: one exception with its frames, the process's contexts and images.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crashreport/modules.hpp"

namespace crashreport {

struct Frame {
  std::uintptr_t address = 0;
  std::string function;  // demangled, or empty when unknown
  std::string module;    // the image's path as reports write it
};

struct ExceptionInfo {
  std::string type;
  std::string value;           // the exception's message: the application's filter decides if it goes
  std::string mechanism;       // how it was caught: "terminate", "fatal", "signalhandler"
  std::vector<Frame> frames;   // innermost first, as a stack walk gives them
};

struct EventSettings {
  std::string release;
  std::string environment;
};

std::string new_event_id();

nlohmann::json make_event(const ExceptionInfo& exception, const std::vector<LoadedModule>& modules, const EventSettings& settings,
                          long long unix_ms, const std::string& event_id);

/// Frames of addresses in this process: symbol names from the dynamic symbol table, demangled.
std::vector<Frame> symbolize_here(const std::vector<std::uintptr_t>& addresses);

/// Frames of addresses recorded by an earlier process, mapped through the images both share.
std::vector<Frame> symbolize_recorded(const std::vector<std::uintptr_t>& addresses, const std::vector<LoadedModule>& recorded_modules);

/// The C++ name of a mangled one, or the text itself.
std::string demangle(const char* name);

}  // namespace crashreport
