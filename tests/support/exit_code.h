// The exit code a piece of a run ended with, for tests that drive quit directly.
#pragma once

#include "values/runtime.h"

namespace quillet::testing {

// Runs `body` and returns the exit code it ended with, or -1 when it returned.
template <class F>
int exit_code_of(F&& body) {
  try {
    body();
  } catch (const values::ProgramExit& exit) {
    return exit.code;
  }
  return -1;
}

}  // namespace quillet::testing
