// The dispatch of a raised error: its state picks the message text and the error procedure.
#include <string>
#include <utility>

#include "errors/errors.h"
#include "errors/handlers.h"

namespace quillet::errors {
namespace {

enum class Action { kExprOrMisc, kExpr, kExprValue, kUndef, kMisc, kOpen, kDb, kFatal };

struct Entry {
  const char* info;
  Action action;
};

Entry entry_for(int state) {
  switch (state) {
    case 1:
      return {"type mismatch", Action::kExprOrMisc};
    case 2:
    case 7:
      return {"undefined identifier", Action::kUndef};
    case 3:
      return {"missing EXTERNAL", Action::kUndef};
    case 4:
      return {"out of memory", Action::kFatal};
    case 5:
      return {"open error", Action::kOpen};
    case 6:
      return {"zero divide", Action::kExpr};
    case 9:
    case 10:
      return {"expression error", Action::kExprOrMisc};
    case 13:
      return {"type mismatch", Action::kExprValue};
    case 14:
      return {"subscript range", Action::kExprValue};
    case 15:
      return {"not an array", Action::kUndef};
    case 16:
      return {"RUN error", Action::kMisc};
    case 17:
    case 20:
    case 21:
      return {"database required", Action::kDb};
    case 18:
    case 22:
      return {"lock required", Action::kDb};
    case 19:
      return {"exclusive required", Action::kDb};
    case 23:
      return {"field numeric overflow", Action::kDb};
    case 24:
      return {"index file corrupted", Action::kDb};
    default:
      return {nullptr, Action::kFatal};
  }
}

int error_in_progress = 0;

// The error in progress lasts from the start of the dispatch until its procedure returns.
class InProgress {
 public:
  explicit InProgress(int state) { error_in_progress = state; }
  ~InProgress() { error_in_progress = 0; }
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;
};

}  // namespace

bool dispatch(const values::RaisedError& error) {
  if (quit_started()) quit_with(0);
  if (error_in_progress != 0) fatal_message("multiple errors");
  InProgress in_progress(error.state());
  const Entry entry = entry_for(error.state());
  if (entry.action == Action::kFatal) {
    fatal_message(entry.info ? std::string(entry.info) : internal_error_text(0));
  }
  const auto& state = values::run_state();
  ErrorCall call{state.proc_name, state.line, entry.info, error.model(), error.operands()};
  try {
    switch (entry.action) {
      case Action::kExprOrMisc:
        if (error.from_operator()) EXPR_ERROR(call);
        MISC_ERROR(call);
      case Action::kExprValue:
        // The offending value alone is handed over, as _1.
        if (call.operands.size() > 1) call.operands.resize(1);
        EXPR_ERROR(call);
      case Action::kExpr:
        EXPR_ERROR(call);
      case Action::kUndef:
        call.model = "_1";
        UNDEF_ERROR(call);
      case Action::kMisc:
        MISC_ERROR(call);
      case Action::kDb:
        call.model.clear();
        call.operands.clear();
        DB_ERROR(call);
      case Action::kOpen:
        return OPEN_ERROR(call);
      case Action::kFatal:
        break;
    }
  } catch (const values::RaisedError&) {
    // Raised while its error procedure ran, the retry question included.
    fatal_message("multiple errors");
  }
  return false;
}

std::string internal_error_text(int number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), ' ');
  return "internal error " + digits;
}

void ERRORSYS() {}

values::Value NETERR() {
  return values::Value::logical(values::run_state().net_error);
}
values::Value DOSERROR() {
  return values::Value::whole(values::run_state().last_dos_error);
}

void reset_error_in_progress() {
  error_in_progress = 0;
}

}  // namespace quillet::errors
