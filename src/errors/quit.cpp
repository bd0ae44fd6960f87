/*
 * Ends the run in steps chosen by a count of entries, so an error raised while quitting re-enters
 * quit and gets further instead of looping. The normal way out is a ProgramExit thrown to the
 * caller; past the finishing entry the process exits directly.
 */
#include "errors/quit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/write_all.h"
#include "values/runtime.h"

namespace quillet::errors {

Quit::State Quit::state() const {
  if (entries_ == 0) return State::kRunning;
  if (entries_ < kCloseTablesBelow) return State::kClosingTables;
  if (entries_ < kFinishingEntry) return State::kSkippingTables;
  if (entries_ == kFinishingEntry) return State::kFinishing;
  return State::kEndingAtOnce;
}

void Quit::quit(int code, std::string_view farewell) {
  if (first_code_ < 0) first_code_ = code;
  ++entries_;
  if (state() == State::kEndingAtOnce) end_at_once();
  try {
    if (state() == State::kClosingTables) steps_.close_tables();
    // Set before the printer step: an error from there on makes the next entry 21, which ends at
    // once.
    entries_ = kFinishingEntry;
    steps_.shut_down_printer();
    release_console();
  } catch (const values::RaisedError&) {
    // Never returns, so the farewell is not written twice. If closing the tables keeps failing,
    // entries 1 to 4 each try it and entry 5 skips it.
    quit(code, farewell);  // an error while quitting: the next entry goes on from there
  }
  if (!farewell.empty()) platform::write_all(STDERR_FILENO, farewell);
  throw values::ProgramExit{first_code_};
}

void Quit::input_ended() {
  quit(platform::Exit::kInputEnded, "keyboard input ended\n");
}

void Quit::release_console() {
  if (releasing_) return;
  releasing_ = true;
  steps_.release_console();
  // Not reached when the step throws; the flag then stays set and end_at_once does not repeat the
  // failed release.
  releasing_ = false;
}

// Too many nested quits: hand the terminal back if that is not what failed, and go.
void Quit::end_at_once() {
  if (!releasing_) {
    releasing_ = true;
    try {
      steps_.release_console();
    } catch (...) {
    }
  }
  std::fflush(nullptr);
  std::_Exit(first_code_ == platform::Exit::kCompleted ? platform::Exit::kEndedEarly : first_code_);
}

void Quit::reset() {
  entries_ = 0;
  first_code_ = -1;
  releasing_ = false;
}

}  // namespace quillet::errors
