#include "app/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "app/app.h"
#include "platform/key_codes.h"
#include "platform/key_sources.h"
#include "platform/terminal.h"

namespace quillet::app {
namespace {

// The keys an operator types to give a field `text`: blank the field, type, accept with Enter.
void type_into(std::vector<int>* keys, const std::optional<std::string>& text) {
  if (text) {
    keys->push_back(platform::kKeyCtrlY);  // blanks to the end of the field
    for (unsigned char c : *text) keys->push_back(c);
  }
  keys->push_back(platform::kKeyEnter);
}

}  // namespace

Session::Dir Session::open_dir(int given) {
  if (given >= 0) return {given, false};
  // O_PATH: a directory handle for the *at() calls, even of a directory that cannot be listed.
  return {::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC), true};
}

Session::Session(const SessionConfig& config)
    : config_(config),
      work_dir_(open_dir(config.work_dir_fd)),
      base_dir_(open_dir(config.base_dir_fd)),
      clock_(config.clock ? *config.clock : system_clock_),
      work_host_(work_dir_.fd, config_.drives),
      base_host_(base_dir_.fd, config_.drives),
      work_files_(config.work_files ? *config.work_files : work_host_),
      base_files_(config.base_files ? *config.base_files : base_host_),
      services_(procedures_, questions_, quit_, state_),
      variables_(services_),
      printer_(listing_, services_, services_, state_, [this] { keyboard_.poll(); }),
      keyboard_(config.keys, services_),
      screen_(settings_, keyboard_, printer_, config.display),
      fields_(screen_, keyboard_, settings_),
      output_(settings_, screen_, printer_),
      areas_(tables::TableIo{work_files_, base_files_, services_, services_, clock_, settings_,
                             state_, services_}),
      lookup_(base_files_),
      row0_(screen_, keyboard_, output_),
      quit_(*this),
      questions_(row0_, quit_, state_),
      procedures_(row0_, questions_, quit_, settings_),
      dispatch_(procedures_, questions_, quit_, state_),
      runner_(dispatch_, state_, variables_, keyboard_) {
  if (config.keys == nullptr) {
    if (config.key_fd >= 0) {
      own_keys_ = platform::make_key_source(config.key_fd, [this] { repaint(); });
    } else if (config.list_file || config.files_dir) {
      std::vector<int> keys;
      type_into(&keys, config.list_file);
      type_into(&keys, config.files_dir);
      own_keys_ = std::make_unique<platform::ScriptedKeySource>(std::move(keys));
    }
    keyboard_.set_source(own_keys_.get());
  }
}

Session::~Session() {
  // A run cut short (a test that ends early) still closes its files.
  try {
    areas_.close_all();
    printer_.shut_down();
  } catch (...) {  // a question a closing table asked, answered by the end of the keys
  }
  if (work_dir_.owned && work_dir_.fd >= 0) ::close(work_dir_.fd);
  if (base_dir_.owned && base_dir_.fd >= 0) ::close(base_dir_.fd);
}

SessionResult Session::run() {
  try {
    errors::ERRORSYS();
    // The not-found screen is an end of its own: nothing was converted.
    if (!QUILLET(*this)) quit_.quit(platform::Exit::kListNotFound);
    quit_.quit(platform::Exit::kCompleted);
  } catch (const values::ProgramExit& exit) {
    result_.exit_code = exit.code;
  }
  result_.row0_message = row0_.last_message();
  const int work_errno = config_.work_files ? 0 : work_host_.last_errno();
  const int base_errno = config_.base_files ? 0 : base_host_.last_errno();
  // The listing's replacement refuses some files by rules of its own (a directory, a
  // read-only file): its reason comes first.
  const int listing_errno = config_.base_files ? 0 : listing_.last_errno();
  result_.host_errno = listing_errno != 0 ? listing_errno
                       : base_errno != 0  ? base_errno
                                          : work_errno;
  return result_;
}

void Session::repaint() {
  if (config_.display != nullptr && platform::repaint_requested()) {
    config_.display->present(screen_.image());
  }
}

void Session::close_tables() {
  areas_.close_all();
}

void Session::shut_down_printer() {
  printer_.shut_down();
}

void Session::release_console() {
  if (config_.display != nullptr) config_.display->finish(screen_.image());
}

}  // namespace quillet::app
