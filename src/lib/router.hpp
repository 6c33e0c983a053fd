#pragma once
#include "shell/app.hpp"

namespace orbalune {

/// Routes the application's own commands; false for any other name.
bool invoke_router(shell::App& app, shell::Invoke& call);

}  // namespace orbalune
