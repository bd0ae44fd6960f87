// Failure reporting: what the operator sees and what happens next when something fails. Read
// this first. Calls go one way, top to bottom:
//
//   runner.h     the command runner of the procedures (run, test) and the procedure frame
//   dispatch.h   a raised error's state picks its message text and error procedure
//   handlers.h   the error procedures EXPR_ERROR, UNDEF_ERROR, MISC_ERROR, OPEN_ERROR,
//                DB_ERROR, PRINT_ERROR
//   services.h   what the lower folders call at a point of failure (disk full, printer error,
//                Alt-C, fatal stop, termination signal)
//   questions.h  the retry question, the continue question and the fatal message on row 0
//   quit.h       quit: its named states and its steps
//   row0.h       row 0 and the keys, as the questions see them
//
// plus the start-up checks (startup_checks) run before anything else.
#pragma once

#include <string>

#include "errors/dispatch.h"
#include "errors/handlers.h"
#include "errors/questions.h"
#include "errors/quit.h"
#include "errors/row0.h"
#include "errors/runner.h"
#include "errors/services.h"
#include "values/runtime.h"
#include "values/value.h"

namespace quillet::errors {

// Called once at start-up, before the main procedure; the program's own does nothing.
void ERRORSYS();

// The resource checks before any procedure runs: 0, or 1 after writing the failure's text and
// CR LF to the standard output. The request for file handles comes from QUILLET_FILES=nnn.
int startup_checks();

}  // namespace quillet::errors
