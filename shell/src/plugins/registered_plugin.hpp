#pragma once
// A plugin that holds its place in the registry (ordering, permission checks) before it has
// commands of its own.

#include <string>

#include "shell/app.hpp"

namespace shell {

class RegisteredPlugin : public Plugin {
 public:
  explicit RegisteredPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace shell
