// The one stand-in for the failure handling that the lower folders see (fatal stop, disk full,
// printer error, the keyboard's interrupt, signal and end of input), and the parts of a run
// below the errors folder built on it, so a test has a working console and tables in one line.
#pragma once

#include <fcntl.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/field_entry.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/print_device.h"
#include "console/screen.h"
#include "lookup/lookup.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "platform/listing_replacement.h"
#include "tables/tables.h"
#include "values/runtime.h"
#include "values/settings.h"
#include "values/variables.h"

namespace quillet::testing {

// Counts what is asked of it and answers as a plain run would: go on after "disk full", no
// retry after a printer error, end by values::ProgramExit where the run would end.
class FakeStops final : public values::FatalStop,
                        public tables::DiskFullPolicy,
                        public console::PrinterErrorPolicy,
                        public console::KeyboardEvents {
 public:
  [[noreturn]] void fatal(std::string_view message) override {
    ++fatals;
    last_fatal.assign(message);
    throw values::ProgramExit{0};
  }
  void disk_full() override {
    ++disk_fulls;
    questions.emplace_back("disk full");
  }
  bool printer_error() override {
    ++printer_errors;
    if (during_printer_error) during_printer_error();
    return printer_answer;
  }
  void interrupt() override {
    ++interrupts;
    if (on_interrupt) on_interrupt();
  }
  [[noreturn]] void terminate(int signal_number) override {
    throw values::ProgramExit{128 + signal_number};
  }
  [[noreturn]] void input_ended() override {
    ++input_ends;
    throw values::ProgramExit{2};
  }

  int fatals = 0;
  std::string last_fatal;
  int disk_fulls = 0;
  std::vector<std::string> questions;  // the continue questions asked, in order
  int printer_errors = 0;
  bool printer_answer = false;  // what printer_error() answers
  std::function<void()> during_printer_error;
  int interrupts = 0;
  std::function<void()> on_interrupt;  // what Alt-C does besides being counted
  int input_ends = 0;
};

// A date a test may change between two steps.
struct SettableClock final : platform::Clock {
  explicit SettableClock(platform::CalendarDate d) : date(d) {}
  platform::CalendarDate today() const override { return date; }
  platform::CalendarDate date;
};

// The file functions a test may exchange in the middle: every call goes to `target`.
class SwitchableFiles final : public platform::FileSystem {
 public:
  explicit SwitchableFiles(platform::FileSystem& first) : target(&first) {}
  int create(std::string_view n, platform::Handle* out) override { return target->create(n, out); }
  int open(std::string_view n, platform::Access a, platform::Share s,
           platform::Handle* out) override {
    return target->open(n, a, s, out);
  }
  int read(platform::Handle h, void* b, std::size_t n, std::size_t* got) override {
    return target->read(h, b, n, got);
  }
  int write(platform::Handle h, const void* b, std::size_t n, std::size_t* w) override {
    return target->write(h, b, n, w);
  }
  int read_at(platform::Handle h, std::int64_t o, void* b, std::size_t n,
              std::size_t* got) override {
    return target->read_at(h, o, b, n, got);
  }
  int write_at(platform::Handle h, std::int64_t o, const void* b, std::size_t n,
               std::size_t* w) override {
    return target->write_at(h, o, b, n, w);
  }
  int truncate(platform::Handle h, std::int64_t l) override { return target->truncate(h, l); }
  int close(platform::Handle h) override { return target->close(h); }
  int remove(std::string_view n) override { return target->remove(n); }
  bool is_char_device(platform::Handle h) override { return target->is_char_device(h); }
  int find_first(std::string_view p, std::uint8_t m, platform::FindRecord* r) override {
    return target->find_first(p, m, r);
  }
  int find_next(platform::FindRecord* r) override { return target->find_next(r); }
  int create_work_file(std::string_view n, platform::Handle* out, platform::FileId* id,
                       bool* in_the_way) override {
    return target->create_work_file(n, out, id, in_the_way);
  }
  int identify(platform::Handle h, platform::FileId* id) override {
    return target->identify(h, id);
  }
  int identify_name(std::string_view n, platform::FileId* id) override {
    return target->identify_name(n, id);
  }
  int host_path(std::string_view n, bool for_create, std::string* p) override {
    return target->host_path(n, for_create, p);
  }
  int status_of(const std::string& p, bool follow, struct stat* st) override {
    return target->status_of(p, follow, st);
  }
  int link_target(const std::string& p, std::string* t) override {
    return target->link_target(p, t);
  }
  int check_access(const std::string& p, int mode) override {
    return target->check_access(p, mode);
  }
  int open_path(const std::string& p, int flags, platform::Handle* out) override {
    return target->open_path(p, flags, out);
  }
  int set_mode(const std::string& p, unsigned mode) override { return target->set_mode(p, mode); }
  int rename_path(const std::string& from, const std::string& to) override {
    return target->rename_path(from, to);
  }
  int remove_path(const std::string& p) override { return target->remove_path(p); }
  int sync(platform::Handle h) override { return target->sync(h); }
  int set_owner(const std::string& p, unsigned uid, unsigned gid) override {
    return target->set_owner(p, uid, gid);
  }
  int link_path(const std::string& from, const std::string& to) override {
    return target->link_path(from, to);
  }
  int lock(platform::Handle h) override { return target->lock(h); }
  int duplicate(platform::Handle h, platform::Handle* out) override {
    return target->duplicate(h, out);
  }
  int find_destination(const std::string& p, platform::Destination* out) override {
    return target->find_destination(p, out);
  }
  int create_new(const std::string& p, unsigned mode, std::string_view stands_for,
                 platform::Handle* out) override {
    return target->create_new(p, mode, stands_for, out);
  }

  platform::FileSystem* target;
};

// Every part of a run below the error handlers, with `stops` answering for the handlers and
// the date fixed; the files go through `files`, by default the host's on `dir_fd` (the current
// directory unless given).
struct Parts {
  explicit Parts(FakeStops& stops_in, platform::FileSystem* files_in = nullptr,
                 int dir_fd = AT_FDCWD, platform::CalendarDate today = {2026, 3, 14})
      : stops(stops_in),
        clock(today),
        host(dir_fd, drives),
        files(files_in ? *files_in : host),
        listing(own_listing) {}
  // The print device's file through `listing_in`, every other file the host's.
  Parts(FakeStops& stops_in, platform::ListingFiles& listing_in)
      : stops(stops_in),
        clock({2026, 3, 14}),
        host(AT_FDCWD, drives),
        files(host),
        listing(listing_in) {}

  FakeStops& stops;
  platform::DriveMap drives = platform::DriveMap::from_environment();
  SettableClock clock;
  platform::HostFiles host;
  platform::FileSystem& files;
  platform::DosListing own_listing{files};
  platform::ListingFiles& listing;
  values::Settings settings;
  values::RunState state;
  values::Variables variables{stops};
  console::PrintDevice printer{listing, stops, stops, state, [this] { keyboard.poll(); }};
  console::Keyboard keyboard{nullptr, stops};
  console::Screen screen{settings, keyboard, printer};
  console::FieldEntry fields{screen, keyboard, settings};
  console::Output output{settings, screen, printer};
  tables::WorkAreas areas{
      tables::TableIo{files, files, stops, stops, clock, settings, state, stops}};
  lookup::Lookup lookup{files};
};

}  // namespace quillet::testing
