// Runs one statement of a routine that skips the statements that fail.
#pragma once

#include "platform/runtime_error.h"

namespace viewer {

template <class Statement>
void Skip(Statement&& statement) {
  try {
    statement();
  } catch (const tk::RuntimeError&) {
    // the routine goes on with its next statement
  }
}

}  // namespace viewer
