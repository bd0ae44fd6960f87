#include "errors/dispatch.h"

#include <utility>

namespace quillet::errors {
namespace {

// What becomes of an error of a state.
enum class Action {
  kExprOrMisc,  // EXPR_ERROR when an operator raised it, MISC_ERROR when a command did
  kExpr,        // EXPR_ERROR
  kExprValue,   // EXPR_ERROR with the offending value alone as _1
  kUndef,       // UNDEF_ERROR with the name as _1
  kMisc,        // MISC_ERROR
  kOpen,        // OPEN_ERROR, which may ask for a retry
  kDb,          // DB_ERROR without model or operands
  kFatal,       // the fatal message
};

struct Route {
  values::ErrorState state;
  const char* info;
  Action action;
};

using namespace values;  // the error state names

constexpr Route kRoutes[] = {
    {kTypeMismatch, "type mismatch", Action::kExprOrMisc},
    {kUndefinedIdentifier, "undefined identifier", Action::kUndef},
    {kMissingExternal, "missing EXTERNAL", Action::kUndef},
    {kOutOfMemory, "out of memory", Action::kFatal},
    {kOpenError, "open error", Action::kOpen},
    {kZeroDivide, "zero divide", Action::kExpr},
    {kUndefinedName, "undefined identifier", Action::kUndef},
    {kExpressionError, "expression error", Action::kExprOrMisc},
    {kExpressionError2, "expression error", Action::kExprOrMisc},
    {kTypeMismatchValue, "type mismatch", Action::kExprValue},
    {kSubscriptRange, "subscript range", Action::kExprValue},
    {kNotAnArray, "not an array", Action::kUndef},
    {kRunError, "RUN error", Action::kMisc},
    {kDatabaseRequired, "database required", Action::kDb},
    {kLockRequired, "lock required", Action::kDb},
    {kExclusiveRequired, "exclusive required", Action::kDb},
    {kDatabaseRequired2, "database required", Action::kDb},
    {kDatabaseRequired3, "database required", Action::kDb},
    {kLockRequired2, "lock required", Action::kDb},
    {kFieldNumericOverflow, "field numeric overflow", Action::kDb},
    {kIndexFileCorrupted, "index file corrupted", Action::kDb},
};

// A state without a route is an internal error.
const Route* route_of(int state) {
  for (const Route& r : kRoutes) {
    if (r.state == state) return &r;
  }
  return nullptr;
}

// The error in progress lasts from the start of the dispatch until its procedure returns.
class InProgress {
 public:
  InProgress(int& slot, int state) : slot_(slot) { slot_ = state; }
  ~InProgress() { slot_ = 0; }
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;

 private:
  int& slot_;
};

}  // namespace

bool Dispatch::dispatch(const RaisedError& error) {
  if (quit_.started()) quit_.quit(platform::Exit::kEndedEarly);
  if (in_progress_ != 0) questions_.fatal("multiple errors");
  InProgress in_progress(in_progress_, error.state());
  const Route* route = route_of(error.state());
  if (route == nullptr) questions_.fatal(internal_error_text(0));
  if (route->action == Action::kFatal) questions_.fatal(route->info);
  ErrorCall call{state_.proc_name, state_.line,      route->info,
                 error.model(),    error.operands(), error.dos_code()};
  try {
    // The error procedures other than OPEN_ERROR end the program; each branch still breaks or
    // returns, so a procedure that one day returns cannot fall into the next branch.
    switch (route->action) {
      case Action::kExprOrMisc:
        if (error.from_operator()) {
          procedures_.EXPR_ERROR(call);
        } else {
          procedures_.MISC_ERROR(call);
        }
        break;
      case Action::kExprValue:
        if (call.operands.size() > 1) call.operands.resize(1);
        procedures_.EXPR_ERROR(call);
        break;
      case Action::kExpr:
        procedures_.EXPR_ERROR(call);
        break;
      case Action::kUndef:
        call.model = "_1";
        procedures_.UNDEF_ERROR(call);
        break;
      case Action::kMisc:
        procedures_.MISC_ERROR(call);
        break;
      case Action::kDb:
        call.model.clear();
        call.operands.clear();
        procedures_.DB_ERROR(call);
        break;
      case Action::kOpen:
        return procedures_.OPEN_ERROR(call);
      case Action::kFatal:
        break;
    }
  } catch (const RaisedError&) {
    // Raised while its error procedure ran, the retry question included.
    questions_.fatal("multiple errors");
  }
  return false;
}

std::string internal_error_text(int number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), ' ');
  return "internal error " + digits;
}

}  // namespace quillet::errors
