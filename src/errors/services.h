// What the lower folders call at the point of a failure: "disk full" and the printer error of a
// write, the interrupt key, a fatal stop, a termination signal. Each goes one way, to the
// questions or the error procedures, which in turn call quit.
#pragma once

#include <string_view>

#include "console/keyboard.h"
#include "console/print_device.h"
#include "errors/handlers.h"
#include "errors/questions.h"
#include "errors/quit.h"
#include "tables/table.h"
#include "values/runtime.h"

namespace quillet::errors {

class Services final : public values::FatalStop,
                       public tables::DiskFullPolicy,
                       public console::PrinterErrorPolicy,
                       public console::KeyboardEvents {
 public:
  Services(ErrorProcedures& procedures, Questions& questions, Quit& quit,
           const values::RunState& state)
      : procedures_(procedures), questions_(questions), quit_(quit), state_(state) {}

  // A table write failed: "disk full" with the continue question.
  void disk_full() override;
  bool read_failed(std::string_view name, int dos_code) override;
  // A printer write failed: PRINT_ERROR, outside any error in progress.
  bool printer_error() override;
  // Alt-C: "paused..." with the continue question.
  void interrupt() override;
  [[noreturn]] void fatal(std::string_view message) override;
  [[noreturn]] void terminate(int signal_number) override;
  [[noreturn]] void input_ended() override;

 private:
  ErrorProcedures& procedures_;
  Questions& questions_;
  Quit& quit_;
  const values::RunState& state_;
};

// NETERR(): a table open or create was refused with access denied. DOSERROR(): the DOS code of
// the last failed open or create.
values::Value NETERR(const values::RunState& state);
values::Value DOSERROR(const values::RunState& state);

}  // namespace quillet::errors
