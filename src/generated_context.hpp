#pragma once
#include "shell/context.hpp"

/// The application context compiled from config/ and the web build (generated at build time).
shell::AppContext generated_context();

/// The compiled identity alone: known before the context is built, so start-up can find the
/// data directory first.
shell::Identity generated_identity();
