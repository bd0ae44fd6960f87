#include "cli/streamed_conversion.h"

#include <string>

#include "cli/command_line.h"
#include "listing/listing.h"
#include "lookup/lookup.h"
#include "platform/dos_error.h"
#include "tables/file_name.h"
#include "tables/line_reader.h"
#include "values/functions.h"
#include "values/runtime.h"
#include "values/substitution.h"
#include "values/variables.h"

namespace quillet::cli {
namespace {

// The listing is handed to the host in pieces of this size.
constexpr std::size_t kWriteBlock = 256 * 1024;

struct Stopped {
  int signal;
};

// A termination signal met while the list is read or the listing written ends the run.
struct EndOnSignal final : values::Termination {
  [[noreturn]] void terminate(int signal_number) override { throw Stopped{signal_number}; }
};

struct NoFatalStop final : values::FatalStop {
  [[noreturn]] void fatal(std::string_view) override { throw Stopped{0}; }
};

// The two fields as the procedure's variables hold them, and their text substitutions: the
// existence test takes "&files_bbs", the import "&FILES_BBS", the lookup "&pfad", each with
// the rescanning of references inside the operator's own values.
struct Fields {
  explicit Fields(const StreamJob& job) : vars(stop) {
    const auto field = [](std::string text) {
      if (text.size() < kFieldWidth) text.resize(kFieldWidth, ' ');
      return values::Value::character(text);
    };
    vars.assign(vars.slot("FILES_BBS"), field(job.list));
    vars.assign(vars.slot("PFAD"), field(job.dir));
  }
  std::string substitute(std::string_view literal) const {
    return values::substitute(vars, literal);
  }
  NoFatalStop stop;
  values::Variables vars;
};

class Conversion {
 public:
  Conversion(platform::FileSystem& files, platform::ListingFiles& listing, const StreamJob& job)
      : files_(files), listing_files_(listing), job_(job) {}

  StreamResult run() {
    try {
      convert();
    } catch (const Stopped& s) {
      drop_listing();
      result_.end = StreamEnd::kSignal;
      result_.signal = s.signal;
    }
    return result_;
  }

 private:
  void convert() {
    const Fields fields(job_);
    lookup::Lookup existence(files_);
    if (!existence.FILE(values::Value::character(fields.substitute("&files_bbs")))) {
      result_.end = StreamEnd::kListNotFound;
      return;
    }
    result_.list_name = tables::complete_file_name(fields.substitute("&FILES_BBS"), "").name;
    result_.directory = values::trim_view(fields.substitute("&pfad"));
    platform::Handle list = -1;
    if (const int rc = files_.open(result_.list_name, platform::Access::kRead,
                                   platform::Share::kDenyNone, &list);
        rc != platform::kOk) {
      fail(StreamEnd::kListUnreadable, rc);
      return;
    }
    tables::LineReader reader(files_, termination_, list, listing::kListLineWidth + 1);
    if (const int rc = listing_files_.create_listing("FILES.LST", &listing_); rc != platform::kOk) {
      listing_ = -1;
      // A list that cannot be read to its end is what the procedure finds first.
      while (reader.read_line()) {
      }
      if (reader.failure() != platform::kOk) {
        fail(StreamEnd::kListUnreadable, reader.failure());
      } else {
        fail(StreamEnd::kListingNotCreated, rc);
      }
      return;
    }

    listing::ListingModel model(files_, result_.directory, job_.today);
    model.set_options(job_.options);
    std::string out;
    out.reserve(kWriteBlock + 1024);
    std::int64_t line_number = 0;
    while (reader.read_line()) {
      const listing::ListedLine& line = model.next(std::string_view(reader.record()).substr(1));
      model.append_rows(&out);
      if (job_.line_done) job_.line_done(++line_number, line);
      if (out.size() >= kWriteBlock && !write(&out)) return;
    }
    if (reader.failure() != platform::kOk) {
      drop_listing();
      fail(StreamEnd::kListUnreadable, reader.failure());
      return;
    }
    if (!write(&out)) return;
    result_.counts = model.counts();
    result_.unreadable_directory = model.take_unreadable_directory();
    result_.listing = listing_;
    listing_ = -1;
  }

  // Hands `out` to the listing; false (the listing dropped) when a write failed.
  bool write(std::string* out) {
    std::size_t at = 0;
    while (at < out->size()) {
      std::size_t written = 0;
      int rc = files_.write(listing_, out->data() + at, out->size() - at, &written);
      if (rc == platform::kSignalPending) values::quit_if_terminated(termination_);
      // A short write without an error is how DOS tells of a full disk.
      if (rc == platform::kOk && written == 0) rc = platform::kDiskFull;
      if (rc != platform::kOk) {
        drop_listing();
        fail(StreamEnd::kListingNotWritten, rc);
        return false;
      }
      at += written;
    }
    out->clear();
    return true;
  }

  void drop_listing() {
    if (listing_ >= 0) listing_files_.discard_listing(listing_);
    listing_ = -1;
  }

  void fail(StreamEnd end, int code) {
    result_.end = end;
    result_.dos_code = code;
  }

  platform::FileSystem& files_;
  platform::ListingFiles& listing_files_;
  const StreamJob& job_;
  EndOnSignal termination_;
  platform::Handle listing_ = -1;
  StreamResult result_;
};

}  // namespace

StreamResult stream_conversion(platform::FileSystem& files, platform::ListingFiles& listing,
                               const StreamJob& job) {
  return Conversion(files, listing, job).run();
}

}  // namespace quillet::cli
