// The values folder: what the procedures compute with. Read this first.
//
//   value.h         the value kinds (character, whole, real, date, logical, none)
//   settings.h      the run-wide switches and keyword settings
//   runtime.h       raising an error, the run state, the fatal stop
//   variables.h     memory variables, resolved once to slots, private to procedures
//   names.h         reading a name: a field of the current table first, then a variable
//   operators.h     "+", "=", "<>", ".NOT." and the character comparison under the exact switch
//   functions.h     SUBSTR, TRIM, STR, DTOC, CHR, with allocation-free forms for the hot path
//   date.h          day counts of calendar dates, and DATE()
//   call.h          the function-call interface: parameters in, result out
//   substitution.h  "&name" references in character literals
#pragma once

#include "values/call.h"
#include "values/date.h"
#include "values/functions.h"
#include "values/names.h"
#include "values/operators.h"
#include "values/runtime.h"
#include "values/settings.h"
#include "values/substitution.h"
#include "values/value.h"
#include "values/variables.h"
