#pragma once
#include "shell/context.hpp"

/// The application context compiled from config/ and the web build (generated at build time).
shell::AppContext generated_context();
