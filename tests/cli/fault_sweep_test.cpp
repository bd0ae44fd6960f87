// The fault sweep: the screen run (headless), `convert` and a two-area `batch` on a small area,
// each run again and again with the Nth host file call failing (N = 1, 2, ... until a run meets
// no fault), once for each host error that matters, every question answered N. After every run
// the previous listing is byte for byte as it was, or the new one is complete and equal to an
// undisturbed run's, and the exit code says which; no temporary listing and no private
// directory is left; every table header counts only records that are there whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/session.h"
#include "cli/batch.h"
#include "cli/convert.h"
#include "platform/fault_files.h"
#include "platform/host_files.h"
#include "support/app_fixture.h"
#include "support/listing.h"
#include "support/process.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;

const int kErrors[] = {EIO, ENOSPC, EFBIG, EINTR};
constexpr int kMostCalls = 2000;  // a sweep that does not end by then is a fault of its own

// A small area: a continuation, a file that is there and one that is not, a left-out line.
void write_area(const TempDir& at, const std::string& sub, const std::string& tag) {
  at.write(sub + "/files.bbs", list_line("ALPHA.ZIP", pad(tag + " first block", 44) + "second") +
                                   list_line("", "continued") +
                                   list_line("MISSING.ZIP", "not there") +
                                   list_line("LEFT.OUT", "") + list_line("beta.txt", "lower"));
  at.write(sub + "/ALPHA.ZIP", std::string(700, 'a'));
  at.write(sub + "/BETA.TXT", tag);
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// A table's header counts no record that is not there whole.
void expect_whole_records(const TempDir& dir, const std::string& where) {
  for (const char* name : {"FILES.DBF", "FILES2.DBF", "$$TEMP.DBF"}) {
    if (!dir.exists(name)) continue;
    const std::string bytes = dir.read(name);
    if (bytes.size() < 12) continue;  // no header written yet
    const std::uint64_t count = le(bytes, 4, 4), header = le(bytes, 8, 2),
                        record = le(bytes, 10, 2);
    EXPECT_LE(header + count * record, bytes.size()) << where << ": " << name;
  }
}

// Standard error of the commands goes to a file while the sweep runs, and is given back.
class QuietStderr {
 public:
  explicit QuietStderr(const std::string& path) {
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~QuietStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

std::string error_name(int error) {
  return error == EIO ? "EIO" : error == ENOSPC ? "ENOSPC" : error == EFBIG ? "EFBIG" : "EINTR";
}

using Op = platform::FaultyFiles::Op;

// Runs `one_run(sweep)` for N = 1, 2, ... until a run meets no fault; `check` looks at what
// it left, given whether the run met its fault. Returns the number of runs that met one; the
// kinds of call that failed go to `*failed` when given.
template <typename Run, typename Check>
int sweep(int error, Run one_run, Check check, std::set<Op>* failed = nullptr) {
  for (int nth = 1; nth <= kMostCalls; ++nth) {
    platform::FaultSweep faults(nth, error);
    const int code = one_run(faults);
    check(code, error_name(error) + " at call " + std::to_string(nth), faults.hit());
    if (failed != nullptr && faults.hit()) failed->insert(faults.failed_op());
    if (!faults.hit()) {
      std::printf("%s: %d runs, each with one call failing\n", error_name(error).c_str(), nth - 1);
      return nth - 1;
    }
  }
  ADD_FAILURE() << "no end to the sweep";
  return kMostCalls;
}

const std::string kPrevious = "the previous listing\r\n";

// The listing is replaced by the same steps as the commands' (its name, the link rule, the
// temporary's create and lock, the sync, the mode, the rename, the directory's sync), each of
// which the sweep fails; whichever listing is there afterwards has the previous one's mode.
TEST(FaultSweep, TheScreenRun) {
  TempDir dir;
  write_area(dir, "area", "screen");
  const std::string keys = typed(dir.path() + "/area/files.bbs", dir.path() + "/area/") +
                           std::string(50, 'n');  // every question answered N
  const auto one_run = [&](platform::FileLayer* layer) {
    for (const char* table : {"FILES.DBF", "FILES2.DBF", "$$TEMP.DBF"}) fs::remove(dir.file(table));
    dir.write("FILES.LST", kPrevious);
    fs::permissions(dir.file("FILES.LST"), static_cast<fs::perms>(0640));
    const platform::DriveMap drives;
    platform::HostFiles host(dir.fd(), drives);
    platform::FileSystem& files = layer ? layer->over(host) : host;
    RecordingDisplay display;
    AppKeys typed_keys(keys);
    app::SessionConfig config;
    config.work_dir_fd = config.base_dir_fd = dir.fd();
    config.drives = drives;
    config.display = &display;
    config.keys = &typed_keys;
    config.work_files = config.base_files = &files;
    app::Session session(config);
    return session.run().exit_code;
  };
  ASSERT_EQ(one_run(nullptr), 0);
  const std::string clean = dir.read("FILES.LST");
  ASSERT_NE(clean, kPrevious);
  for (const int error : kErrors) {
    std::set<Op> failed;
    const int faults = sweep(
        error, [&](platform::FaultSweep& f) { return one_run(&f); },
        [&](int code, const std::string& where, bool hit) {
          const std::string listing = dir.read("FILES.LST");
          if (code == 0) {
            EXPECT_EQ(listing, clean) << where;
          } else {
            EXPECT_EQ(listing, kPrevious) << where << ", exit " << code;
          }
          EXPECT_EQ(fs::status(dir.file("FILES.LST")).permissions(), static_cast<fs::perms>(0640))
              << where;
          if (!hit || error == EINTR) {
            EXPECT_EQ(code, 0) << where;
          }
          for (const std::string& name : names_in(dir.path())) {
            EXPECT_EQ(name.rfind(".quillet-", 0), std::string::npos) << where << ": " << name;
          }
          expect_whole_records(dir, where);
        },
        &failed);
    EXPECT_GT(faults, 0) << error_name(error);
    if (error == EIO) {
      // Each kind of call the replacement makes was failed at least once.
      for (const Op op : {Op::kStatus, Op::kCreate, Op::kOpen, Op::kSync, Op::kSetMode, Op::kRename,
                          Op::kRemove}) {
        EXPECT_EQ(failed.count(op), 1u) << "EIO never failed kind " << static_cast<int>(op);
      }
    }
  }
}

// With --backup as well: the backup is the previous listing or not there at all.
TEST(FaultSweep, Convert) {
  for (const bool backup : {false, true}) {
    TempDir dir, out, tmp;
    write_area(dir, "area", "convert");
    QuietStderr quiet(tmp.path() + "-stderr");
    cli::ConvertOptions o;
    o.list = dir.path() + "/area/files.bbs";
    o.dir = dir.path() + "/area/";
    o.output = out.file("area.lst");
    o.work_dir = tmp.path();
    o.quiet = true;
    o.backup = backup;
    // New files each time: a backup by a hard link shares the previous listing's file.
    const auto reset = [&] {
      fs::remove(out.file("area.lst"));
      fs::remove(out.file("area.lst~"));
      out.write("area.lst", kPrevious);
    };
    reset();
    ASSERT_EQ(cli::run_convert(o), 0);
    const std::string clean = out.read("area.lst");
    ASSERT_NE(clean, kPrevious);
    for (const int error : kErrors) {
      const int faults = sweep(
          error,
          [&](platform::FaultSweep& f) {
            reset();
            return cli::run_convert(o, &f);
          },
          [&](int code, const std::string& where, bool hit) {
            if (code == 0) {
              EXPECT_EQ(out.read("area.lst"), clean) << where;
            } else {
              EXPECT_EQ(out.read("area.lst"), kPrevious) << where << ", exit " << code;
            }
            if (!hit || error == EINTR) {
              EXPECT_EQ(code, 0) << where;
            }
            std::vector<std::string> names = names_in(out.path());
            std::sort(names.begin(), names.end());
            if (backup && (code == 0 || out.exists("area.lst~"))) {
              EXPECT_EQ(names, (std::vector<std::string>{"area.lst", "area.lst~"})) << where;
              EXPECT_EQ(out.read("area.lst~"), kPrevious) << where;
            } else {
              EXPECT_EQ(names, std::vector<std::string>{"area.lst"}) << where;
            }
            EXPECT_TRUE(fs::is_empty(tmp.path())) << where;
          });
      EXPECT_GT(faults, 0) << error_name(error);
    }
    fs::remove(tmp.path() + "-stderr");
  }
}

TEST(FaultSweep, ABatchOfTwoAreas) {
  TempDir dir, tmp;
  write_area(dir, "one", "first");
  write_area(dir, "two", "second");
  fs::create_directory(dir.file("out"));
  dir.write("areas.toml",
            "[[area]]\nname = 'one'\nlist = 'one/files.bbs'\ndir = 'one/'\noutput = 'out/one.lst'\n"
            "[[area]]\nname = 'two'\nlist = 'two/files.bbs'\ndir = 'two/'\n"
            "output = 'out/two.lst'\n");
  QuietStderr quiet(tmp.path() + "-stderr");
  cli::BatchOptions o;
  o.manifest = dir.file("areas.toml");
  o.work_dir = tmp.path();
  o.report = dir.file("report.json");
  o.quiet = true;
  const char* const outputs[] = {"out/one.lst", "out/two.lst"};
  const auto reset = [&] {
    for (const char* output : outputs) dir.write(output, kPrevious + output);
  };
  reset();
  ASSERT_EQ(cli::run_batch(o), 0);
  const std::string clean[] = {dir.read(outputs[0]), dir.read(outputs[1])};
  for (const int error : kErrors) {
    const int faults = sweep(
        error,
        [&](platform::FaultSweep& f) {
          reset();
          return cli::run_batch(o, &f);
        },
        [&](int code, const std::string& where, bool hit) {
          const auto report = nlohmann::json::parse(dir.read("report.json"));
          ASSERT_EQ(report["areas"].size(), 2u) << where;
          bool all = true;
          for (int i = 0; i < 2; ++i) {
            const int area_code = report["areas"][i]["exit_code"];
            all = all && area_code == 0;
            if (area_code == 0) {
              EXPECT_EQ(dir.read(outputs[i]), clean[i]) << where << ": " << outputs[i];
            } else {
              EXPECT_EQ(dir.read(outputs[i]), kPrevious + outputs[i])
                  << where << ": " << outputs[i] << ", exit " << area_code;
            }
          }
          EXPECT_EQ(code == 0, all) << where << ", exit " << code;
          if (!hit || error == EINTR) {
            EXPECT_EQ(code, 0) << where;
          }
          EXPECT_EQ(names_in(dir.file("out")).size(), 2u) << where;
          EXPECT_TRUE(fs::is_empty(tmp.path())) << where;
        });
    EXPECT_GT(faults, 0) << error_name(error);
  }
  fs::remove(tmp.path() + "-stderr");
}

}  // namespace
}  // namespace quillet::testing
