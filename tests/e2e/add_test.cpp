// Whole runs of `quillet add`: the new files of an area into its list, oldest first, with the
// descriptions inside their archives; the list's Ctrl-Z and line ends kept, its permission bits
// kept, replaced whole or not at all; --dry-run and a second run writing nothing; and `check`
// finding nothing on the added lines afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "support/check_area.h"
#include "support/listing.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "uploads/archives.h"

namespace quillet::testing {
namespace {

RunResult run_args(const TempDir& work, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
  RunOptions options;
  options.cwd = work.path();
  options.args = args;
  options.env = env;
  return run_quillet(options);
}

// The environment of a run with `library` preloaded: it comes before the sanitizer's runtime,
// which must then accept it.
std::vector<std::pair<std::string, std::string>> preloading(const std::string& library) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", library},
          {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
}

struct FileState {
  std::string bytes;
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  mode_t mode = 0;
  bool operator==(const FileState&) const = default;
};

FileState state_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {read_file(path), st.st_ino,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          st.st_mode & 07777};
}

// Whatever a run leaves beside the list other than the files of the area.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The description of NEW.ZIP: shades of code page 437 (bytes that form no UTF-8 sequence, so
// the check has no encoding finding to give), a bell, a tab, an escape sequence, blank
// lines round it and 12 lines in all, the last two beyond the ten that are used.
const std::string kDiz =
    "\r\n"
    "\xB0\xB1\xB2\xDB New Tool 1.0\x07\r\n"
    "\xBA\tart \xBA\x1b[0m\r\n"
    "\r\n"
    "A line of exactly forty-four characters: 44.\r\n"
    "A line longer than a listing row holds, so it is wrapped at a blank\r\n"
    "line 6\r\nline 7\r\nline 8\r\nline 9\r\nline 10\r\nline 11\r\nline 12\r\n\x1a";

// An area: the list names ALPHA.ZIP; the directory has it and, from oldest to newest, old.txt
// (a lower-case host name, no archive), NEW.ZIP (with FILE_ID.DIZ), UPLOAD.ARJ (no reader:
// the default), BROKEN.ZIP (cut short: the default and a warning), a file the board cannot see
// and a subdirectory.
void make_area(const TempDir& work, const std::string& list) {
  work.write("area/ALPHA.ZIP", "alpha");
  work.write("area/files.bbs", list);
  work.write("area/old.txt", "a text");
  work.write("area/NEW.ZIP",
             write_archive(ARCHIVE_FORMAT_ZIP, {},
                           {{"NEW.EXE", std::string(3000, 'n')}, {"FILE_ID.DIZ", kDiz}}));
  work.write("area/UPLOAD.ARJ", arj_archive({{"FILE_ID.DIZ", "never read"}}));
  const std::string stored = write_archive(
      ARCHIVE_FORMAT_ZIP, {}, {{"FILE_ID.DIZ", std::string(2000, 'b')}}, "zip:compression=store");
  work.write("area/BROKEN.ZIP", stored.substr(0, 500));
  work.write("area/Long Name File.zip", "long");
  work.write("area/SUB/INSIDE.ZIP", "inside");
  set_mtime(work.file("area/old.txt"), 2020, 1, 1, 0, 0, 0);
  set_mtime(work.file("area/NEW.ZIP"), 2021, 1, 1, 0, 0, 0);
  // Two of one time: by name.
  set_mtime(work.file("area/UPLOAD.ARJ"), 2022, 1, 1, 0, 0, 0);
  set_mtime(work.file("area/BROKEN.ZIP"), 2022, 1, 1, 0, 0, 0);
}

// Lines of code page 437 ended by CR LF as --dry-run prints them: UTF-8, each ended by LF.
std::string as_printed(const std::string& lines) {
  std::string out;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find("\r\n", at);
    out += platform::cp437_to_utf8(lines.substr(at, end - at)) + "\n";
    at = end + 2;
  }
  return out;
}

const std::string kAdded =
    "OLD.TXT      No description available\r\n"
    "NEW.ZIP      \xB0\xB1\xB2\xDB New Tool 1.0\r\n"
    "             \xBA art \xBA [0m\r\n"
    "             A line of exactly forty-four characters: 44.\r\n"
    "             A line longer than a listing row holds, so\r\n"
    "             it is wrapped at a blank\r\n"
    "             line 6\r\n"
    "             line 7\r\n"
    "             line 8\r\n"
    "             line 9\r\n"
    "             line 10\r\n"
    "BROKEN.ZIP   No description available\r\n"
    "UPLOAD.ARJ   No description available\r\n";

TEST(AddCommand, NewFilesOldestFirstWithTheirDescriptions) {
  TempDir work;
  const std::string head = list_line("ALPHA.ZIP", "Alpha archiver");
  make_area(work, head + "\x1a");
  const RunResult r = run_args(work, {"add", "area/files.bbs", "area/", "--report", "add.json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Ten lines of the description count (blank ones among them), the eleventh and twelfth not.
  EXPECT_EQ(work.read("area/files.bbs"), head + kAdded + "\x1a");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "area/files.bbs: 4 files added (1 with FILE_ID.DIZ, 3 without), 1 not addable (Long "
            "Name File.zip: no 8.3 name), 1 archive not read (BROKEN.ZIP: corrupt, truncated or "
            "encrypted (Truncated ZIP file data))\n");
  // Nothing left beside the list.
  EXPECT_EQ(names_in(work.file("area")),
            (std::vector<std::string>{"ALPHA.ZIP", "BROKEN.ZIP", "Long Name File.zip", "NEW.ZIP",
                                      "SUB", "UPLOAD.ARJ", "files.bbs", "old.txt"}));

  const auto report = nlohmann::json::parse(work.read("add.json"));
  EXPECT_EQ(report["exit_code"], 0);
  ASSERT_EQ(report["added"].size(), 4u);
  EXPECT_EQ(report["added"][1]["name"], "NEW.ZIP");
  EXPECT_EQ(report["added"][1]["description"], "FILE_ID.DIZ");
  EXPECT_EQ(report["added"][1]["lines"][0], "NEW.ZIP      ░▒▓█ New Tool 1.0");
  EXPECT_EQ(report["added"][2]["warning"],
            "corrupt, truncated or encrypted (Truncated ZIP file data)");
  EXPECT_EQ(report["not_addable"][0]["name"], "Long Name File.zip");

  // The check finds nothing on the added lines, and no file left unlisted.
  const RunResult check = run_args(work, {"check", "area/files.bbs", "area/"});
  EXPECT_EQ(check.out,
            "area/files.bbs: invisible: Long Name File.zip is no 8.3 name, so the board cannot "
            "see it and no line can list it (rename it to an 8.3 name)\n"
            "area/files.bbs: 1 finding: " +
                check_counts({{"invisible", 1}}) + "\n");
}

TEST(AddCommand, TheListsLineEndsAndItsLastLine) {
  const struct {
    const char* what;
    std::string list;
    std::string after;
  } cases[] = {
      {"LF", "ALPHA.ZIP    Alpha\n", "ALPHA.ZIP    Alpha\nNEW.TXT      No description available\n"},
      {"LF, no end after the last line", "ALPHA.ZIP    Alpha",
       "ALPHA.ZIP    Alpha\r\nNEW.TXT      No description available\r\n"},
      {"LF without one at the end", "ALPHA.ZIP    Alpha\nBETA.ZIP     Beta",
       "ALPHA.ZIP    Alpha\nBETA.ZIP     Beta\nNEW.TXT      No description available\n"},
      {"CR LF and Ctrl-Z", "ALPHA.ZIP    Alpha\r\n\x1a",
       "ALPHA.ZIP    Alpha\r\nNEW.TXT      No description available\r\n\x1a"},
      {"Ctrl-Z right after the line", "ALPHA.ZIP    Alpha\x1a",
       "ALPHA.ZIP    Alpha\r\nNEW.TXT      No description available\r\n\x1a"},
      {"empty", "", "NEW.TXT      No description available\r\n"},
  };
  for (const auto& c : cases) {
    TempDir work;
    work.write("area/ALPHA.ZIP", "a");
    work.write("area/BETA.ZIP", "b");
    work.write("area/NEW.TXT", "new");
    work.write("area/FILES.BBS", c.list);
    if (c.list.find("BETA") == std::string::npos) ::unlink(work.file("area/BETA.ZIP").c_str());
    if (c.list.empty()) ::unlink(work.file("area/ALPHA.ZIP").c_str());
    const RunResult r = run_args(work, {"add", "area/FILES.BBS", "area/", "-q"});
    EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(work.read("area/FILES.BBS"), c.after) << c.what;
  }
}

TEST(AddCommand, DryRunAndASecondRunWriteNothing) {
  TempDir work;
  const std::string head = list_line("ALPHA.ZIP", "Alpha archiver");
  make_area(work, head + "\x1a");
  const std::string list = work.file("area/files.bbs");
  set_mtime(list, 2019, 6, 1, 12, 0, 0);
  const FileState before = state_of(list);

  const RunResult dry = run_args(work, {"add", "area/files.bbs", "area/", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(state_of(list), before);
  EXPECT_EQ(dry.out, as_printed(kAdded));
  EXPECT_EQ(dry.err.substr(0, dry.err.find('(')), "area/files.bbs: 4 files to add ");

  ASSERT_EQ(run_args(work, {"add", "area/files.bbs", "area/", "-q"}).exit_code, 0);
  const FileState added = state_of(list);
  EXPECT_NE(added.inode, before.inode);
  const RunResult again = run_args(work, {"add", "area/files.bbs", "area/"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(state_of(list), added);
  EXPECT_EQ(again.err,
            "area/files.bbs: 0 files added, 1 not addable (Long Name File.zip: no 8.3 "
            "name)\n");
}

TEST(AddCommand, TheListIsReplacedWholeWithItsPermissions) {
  TempDir work;
  const std::string head = list_line("ALPHA.ZIP", "Alpha archiver");
  make_area(work, head);
  const std::string list = work.file("area/files.bbs");
  ASSERT_EQ(::chmod(list.c_str(), 0640), 0);
  // A hard link keeps the old contents: the list is a new file, not rewritten in place.
  ASSERT_EQ(::link(list.c_str(), work.file("old.bbs").c_str()), 0);
  // The list reached through a link of the user's own: the link stays, its target is replaced.
  ASSERT_EQ(::symlink("area/files.bbs", work.file("link.bbs").c_str()), 0);
  const RunResult r = run_args(work, {"add", "link.bbs", "area/", "-q"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(work.read("old.bbs"), head);
  EXPECT_EQ(work.read("area/files.bbs"), head + kAdded);
  EXPECT_EQ(state_of(list).mode, 0640u);
  struct stat st {};
  ASSERT_EQ(::lstat(work.file("link.bbs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(AddCommand, ASignalLeavesTheOldListOrTheWholeNewOne) {
  TempDir work;
  std::string list = list_line("ALPHA.ZIP", "Alpha archiver");
  work.write("area/ALPHA.ZIP", "alpha");
  for (int i = 0; i < 400; ++i) {
    work.write(
        "area/F" + std::to_string(i) + ".ZIP",
        write_archive(ARCHIVE_FORMAT_ZIP, {}, {{"FILE_ID.DIZ", "File " + std::to_string(i)}}));
  }
  work.write("area/FILES.BBS", list);
  const FileState before = state_of(work.file("area/FILES.BBS"));
  RunOptions options;
  options.cwd = work.path();
  options.args = {"add", "area/FILES.BBS", "area/", "-q"};
  options.signal_after_ms = 1;
  options.signal_number = SIGTERM;
  options.signal_when_open = work.file("area/FILES.BBS");
  const RunResult r = run_quillet(options);
  const FileState after = state_of(work.file("area/FILES.BBS"));
  if (r.exit_code == 128 + SIGTERM) {
    EXPECT_EQ(after, before);
  } else {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(std::count(after.bytes.begin(), after.bytes.end(), '\n'), 401);
  }
  // No temporary file stays behind.
  EXPECT_EQ(names_in(work.file("area")).size(), 402u);
}

// A signal at the last moment before the rename (the new list being flushed) leaves the old
// list; one during the rename itself comes too late to stop it, and the new list is whole.
// Either way nothing is left beside the list, and a backup exists only beside a new list.
TEST(AddCommand, ASignalAtTheRenameLeavesOneWholeList) {
  const struct {
    const char* moment;
    bool replaced;
  } cases[] = {{"fsync", false}, {"renameat", true}};
  for (const auto& c : cases) {
    TempDir work;
    const std::string head = list_line("ALPHA.ZIP", "Alpha archiver");
    make_area(work, head);
    const FileState before = state_of(work.file("area/files.bbs"));
    auto env = preloading(QUILLET_SIGNAL_IN_REPLACE);
    env.push_back({"QUILLET_SIGNAL_IN", c.moment});
    const RunResult r = run_args(work, {"add", "area/files.bbs", "area/", "--backup", "-q"}, env);
    if (c.replaced) {
      EXPECT_EQ(r.exit_code, 0) << c.moment << ": " << r.err;
      EXPECT_EQ(work.read("area/files.bbs"), head + kAdded) << c.moment;
      EXPECT_EQ(state_of(work.file("area/files.bbs~")), before) << c.moment;
    } else {
      EXPECT_EQ(r.exit_code, 128 + SIGTERM) << c.moment << ": " << r.err;
      EXPECT_EQ(state_of(work.file("area/files.bbs")), before) << c.moment;
      EXPECT_FALSE(work.exists("area/files.bbs~")) << c.moment;
    }
    std::vector<std::string> left = {"ALPHA.ZIP", "BROKEN.ZIP", "Long Name File.zip", "NEW.ZIP",
                                     "SUB",       "UPLOAD.ARJ", "files.bbs"};
    if (c.replaced) left.push_back("files.bbs~");
    left.push_back("old.txt");
    EXPECT_EQ(names_in(work.file("area")), left) << c.moment;
  }
}

// --backup keeps the list a run replaces as LIST~: a hard link made just before the rename,
// or a copy with its permission bits where the file system makes no hard links; an LIST~
// there was is replaced whole, never written through. Nothing to add, nothing replaced: the
// backup stays as it is.
TEST(AddCommand, BackupKeepsThePreviousListBesideIt) {
  for (const bool hard_links : {true, false}) {
    const std::string where = hard_links ? "hard link" : "copy";
    TempDir work;
    const std::string head = list_line("ALPHA.ZIP", "Alpha archiver");
    make_area(work, head);
    const std::string list = work.file("area/files.bbs");
    ASSERT_EQ(::chmod(list.c_str(), 0640), 0);
    const FileState before = state_of(list);
    work.write("area/files.bbs~", "an older backup");
    ASSERT_EQ(::link(work.file("area/files.bbs~").c_str(), work.file("older.keep").c_str()), 0);
    const auto env = hard_links ? std::vector<std::pair<std::string, std::string>>{}
                                : preloading(QUILLET_NO_HARD_LINKS);
    const RunResult r = run_args(work, {"add", "area/files.bbs", "area/", "--backup", "-q"}, env);
    EXPECT_EQ(r.exit_code, 0) << where << ": " << r.err;
    EXPECT_EQ(r.err, "") << where;
    EXPECT_EQ(work.read("area/files.bbs"), head + kAdded) << where;
    const FileState backup = state_of(work.file("area/files.bbs~"));
    EXPECT_EQ(backup.bytes, before.bytes) << where;
    EXPECT_EQ(backup.inode == before.inode, hard_links) << where;
    EXPECT_EQ(backup.mode, 0640u) << where;
    EXPECT_EQ(work.read("older.keep"), "an older backup") << where;

    const RunResult again = run_args(work, {"add", "area/files.bbs", "area/", "--backup", "-q"});
    EXPECT_EQ(again.exit_code, 0) << where << ": " << again.err;
    EXPECT_EQ(state_of(work.file("area/files.bbs~")), backup) << where;
  }
  // Without --backup none is made.
  TempDir work;
  make_area(work, list_line("ALPHA.ZIP", "Alpha archiver"));
  ASSERT_EQ(run_args(work, {"add", "area/files.bbs", "area/", "-q"}).exit_code, 0);
  EXPECT_FALSE(work.exists("area/files.bbs~"));
}

// A list without any write bit is refused, for root too, before anything is read; --dry-run
// writes nothing and still shows what would be added. A list with some write bit is replaced
// as its permissions allow.
TEST(AddCommand, AReadOnlyListIsRefused) {
  const struct {
    mode_t mode;
    std::vector<std::string> options;
    int code;
    std::string err;
  } cases[] = {
      {0444, {}, 4, "quillet: area/files.bbs is read-only (mode 0444)\n"},
      {0440, {"--backup"}, 4, "quillet: area/files.bbs is read-only (mode 0440)\n"},
      {0444, {"--dry-run", "-q"}, 0, ""},
  };
  for (const auto& c : cases) {
    TempDir work;
    make_area(work, list_line("ALPHA.ZIP", "Alpha archiver"));
    const std::string list = work.file("area/files.bbs");
    ASSERT_EQ(::chmod(list.c_str(), c.mode), 0);
    const FileState before = state_of(list);
    std::vector<std::string> args = {"add", "area/files.bbs", "area/", "--report", "r.json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run_args(work, args);
    EXPECT_EQ(r.exit_code, c.code) << c.mode;
    EXPECT_EQ(r.err, c.err) << c.mode;
    EXPECT_EQ(state_of(list), before) << c.mode;
    EXPECT_FALSE(work.exists("area/files.bbs~")) << c.mode;
    const auto report = nlohmann::json::parse(work.read("r.json"));
    EXPECT_EQ(report["exit_code"], c.code) << c.mode;
    if (c.code == 0) {
      EXPECT_EQ(r.out, as_printed(kAdded));
    } else {
      EXPECT_EQ(report["message"], c.err.substr(0, c.err.size() - 1));
      EXPECT_EQ(report["added"].size(), 0u);
    }
  }
}

TEST(AddCommand, ExitCodes) {
  TempDir work;
  make_area(work, list_line("ALPHA.ZIP", "Alpha archiver"));
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"add", "area/nothere.bbs", "area/"}, 3, "quillet: area/nothere.bbs: not found\n"},
      {{"add", "area/files.bbs", "area/", "--default", "   "},
       64,
       "quillet: --default needs a text to show, without control characters\n"
       "Run 'quillet add --help' for more.\n"},
      {{"add", "area/files.bbs", "area/", "--default", "\xe2\x82\xac"},
       64,
       "quillet: --default: the text has no code page 437 form\n"
       "Run 'quillet add --help' for more.\n"},
      {{"add", "area/files.bbs"}, 64, ""},
  };
  const FileState before = state_of(work.file("area/files.bbs"));
  for (const auto& c : cases) {
    const RunResult r = run_args(work, c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args.back();
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << c.args.back();
    }
  }
  EXPECT_EQ(state_of(work.file("area/files.bbs")), before);
}

TEST(AddCommand, TheDefaultTextAndNoDiz) {
  TempDir work;
  const std::string head = list_line("ALPHA.ZIP", "Alpha archiver");
  make_area(work, head);
  const RunResult r = run_args(work, {"add", "area/files.bbs", "area/", "--no-diz", "--default",
                                      "Neu hochgeladen: noch ohne Beschreibung \xc3\xa4"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string line = "Neu hochgeladen: noch ohne Beschreibung \x84\r\n";
  EXPECT_EQ(work.read("area/files.bbs"), head + "OLD.TXT      " + line + "NEW.ZIP      " + line +
                                             "BROKEN.ZIP   " + line + "UPLOAD.ARJ   " + line);
  EXPECT_EQ(r.err,
            "area/files.bbs: 4 files added (0 with FILE_ID.DIZ, 4 without), 1 not addable (Long "
            "Name File.zip: no 8.3 name)\n");
}

// A list kept in UTF-8 gets its new lines in UTF-8 too with --encoding utf-8: the description's
// code page 437 bytes as the characters they show. The check reading it as UTF-8 then finds
// nothing on them; without the option the bytes go in as they stand.
TEST(AddCommand, AListInUtf8GetsItsLinesInUtf8) {
  const std::string head = "ALPHA.ZIP    Alpha caf\xc3\xa9\n";
  const struct {
    std::vector<std::string> options;
    std::string added;
  } cases[] = {
      {{"--encoding", "utf-8"},
       "NEW.ZIP      \xc3\xa9t\xc3\xa9 \xe2\x96\x91\xe2\x95\x90 \xc3\xa9t\xc3\xa9\n"},
      {{}, "NEW.ZIP      \x82t\x82 \xb0\xcd \x82t\x82\n"},
  };
  for (const auto& c : cases) {
    TempDir work;
    work.write("area/ALPHA.ZIP", "alpha");
    work.write("area/NEW.ZIP",
               write_archive(ARCHIVE_FORMAT_ZIP, {},
                             {{"FILE_ID.DIZ", "\x82t\x82 \xb0\xcd \x82t\x82\r\n"}}));
    work.write("area/files.bbs", head);
    std::vector<std::string> args = {"add", "area/files.bbs", "area/", "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run_args(work, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(work.read("area/files.bbs"), head + c.added);
  }
  TempDir work;
  work.write("area/ALPHA.ZIP", "alpha");
  work.write("area/NEW.ZIP", write_archive(ARCHIVE_FORMAT_ZIP, {},
                                           {{"FILE_ID.DIZ", "\x82t\x82 \xb0\xcd \x82t\x82\r\n"}}));
  work.write("area/files.bbs", head);
  ASSERT_EQ(
      run_args(work, {"add", "area/files.bbs", "area/", "-q", "--encoding", "utf-8"}).exit_code, 0);
  const RunResult check =
      run_args(work, {"check", "area/files.bbs", "area/", "--encoding", "utf-8"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

// batch --add, or `add = true` in an area or in [defaults], adds each area's new files to its
// list and then converts the list. An area whose add fails is not converted: its listing stays
// as it was, and the failure counts in the total and the report.
TEST(BatchAdd, EachAreaIsAddedToThenConverted) {
  const std::string manifest_head =
      "[drives]\nF = 'bbs'\n\n"
      "[[area]]\nname = 'one'\nlist = 'f:\\one\\files.bbs'\ndir = 'f:\\one\\'\n"
      "output = 'lists/one.lst'\n\n"
      "[[area]]\nname = 'two'\nlist = 'bbs/two/files.bbs'\ndir = 'bbs/two/'\n"
      "output = 'lists/two.lst'\n";
  const std::string three =
      "\n[[area]]\nname = 'three'\nlist = 'bbs/three/files.bbs'\ndir = 'bbs/three/'\n"
      "output = 'lists/three.lst'\n";
  const struct {
    const char* what;
    std::string manifest;
    std::vector<std::string> options;
    bool one_added, two_added, three_added;
  } cases[] = {
      {"--add", manifest_head + three, {"--add"}, true, true, true},
      {"[defaults], the area's own key over it",
       "[defaults]\nadd = true\n\n" + manifest_head + "add = false\n" + three,
       {},
       true,
       false,
       true},
      {"no add", manifest_head + three, {}, false, false, false},
  };
  const std::string old_line = list_line("OLD.ZIP", "Old archiver");
  for (const auto& c : cases) {
    TempDir work;
    for (const char* area : {"one", "two", "three"}) {
      const std::string dir = std::string("bbs/") + area + "/";
      work.write(dir + "files.bbs", old_line);
      work.write(dir + "OLD.ZIP", "old");
      work.write(dir + "NEW.ZIP",
                 write_archive(ARCHIVE_FORMAT_ZIP, {},
                               {{"FILE_ID.DIZ", std::string("New in ") + area + "\r\n"}}));
    }
    // Area three's list is read-only: its add fails, its conversion does not run.
    ::chmod(work.file("bbs/three/files.bbs").c_str(), 0444);
    work.write("lists/three.lst", "three's previous listing");
    work.write("areas.toml", c.manifest);
    std::vector<std::string> args = {"batch", "areas.toml", "--report", "r.json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run_args(work, args);
    const auto listed = [&](const char* area) {
      return work.read(std::string("lists/") + area + ".lst").find("NEW.ZIP") != std::string::npos;
    };
    const auto report = nlohmann::json::parse(work.read("r.json"));
    EXPECT_EQ(work.read("bbs/one/files.bbs"),
              old_line + (c.one_added ? "NEW.ZIP      New in one\r\n" : ""))
        << c.what;
    EXPECT_EQ(listed("one"), c.one_added) << c.what;
    EXPECT_EQ(work.read("bbs/two/files.bbs"),
              old_line + (c.two_added ? "NEW.ZIP      New in two\r\n" : ""))
        << c.what;
    EXPECT_EQ(listed("two"), c.two_added) << c.what;
    EXPECT_EQ(work.read("bbs/three/files.bbs"), old_line) << c.what;
    EXPECT_EQ(report["areas"][0].contains("add"), c.one_added) << c.what;
    if (c.one_added) {
      EXPECT_NE(r.err.find("one: 1 file added (1 with FILE_ID.DIZ, 0 without)\n"
                           "one: 2 files listed, 0 not found, 2 list lines, 0 left out\n"),
                std::string::npos)
          << c.what << ": " << r.err;
      EXPECT_EQ(report["areas"][0]["add"]["added"][0]["name"], "NEW.ZIP") << c.what;
    }
    if (c.three_added) {
      EXPECT_EQ(r.exit_code, 4) << c.what << ": " << r.err;
      EXPECT_EQ(work.read("lists/three.lst"), "three's previous listing") << c.what;
      EXPECT_NE(r.err.find("quillet: three: bbs/three/files.bbs is read-only (mode 0444) (exit "
                           "4)\n"),
                std::string::npos)
          << c.what << ": " << r.err;
      EXPECT_NE(r.err.find("quillet: 3 areas, 2 completed, 1 failed\n"), std::string::npos)
          << c.what << ": " << r.err;
      EXPECT_EQ(report["areas"][2]["exit_code"], 4) << c.what;
      EXPECT_EQ(report["areas"][2]["add"]["exit_code"], 4) << c.what;
      EXPECT_EQ(report["areas"][2]["add"]["message"],
                "quillet: bbs/three/files.bbs is read-only (mode 0444)")
          << c.what;
    } else {
      // A read-only list is no obstacle to its conversion.
      EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
      EXPECT_NE(work.read("lists/three.lst"), "three's previous listing") << c.what;
      EXPECT_FALSE(report["areas"][2].contains("add")) << c.what;
    }
    // Nothing left beside the lists.
    EXPECT_EQ(names_in(work.file("bbs/one")),
              (std::vector<std::string>{"NEW.ZIP", "OLD.ZIP", "files.bbs"}))
        << c.what;
  }
}

// Another run holding the list's directory (here the test itself, holding its lock) refuses
// `add` at once with exit 1, the list as it was; --dry-run writes nothing and takes no lock. In
// a batch only the area whose list is there is refused: neither added to nor converted.
TEST(AddCommand, AnotherRunUsingTheListsDirectoryRefusesIt) {
  TempDir work;
  const std::string head = list_line("ALPHA.ZIP", "Alpha archiver");
  make_area(work, head);
  work.write("two/files.bbs", head);
  work.write("two/ALPHA.ZIP", "alpha");
  work.write("two/NEW.TXT", "new");
  work.write("one.lst", "one's previous listing");
  work.write("areas.toml",
             "[[area]]\nname = 'one'\nlist = 'area/files.bbs'\ndir = 'area/'\n"
             "output = 'one.lst'\n\n"
             "[[area]]\nname = 'two'\nlist = 'two/files.bbs'\ndir = 'two/'\n"
             "output = 'two.lst'\n");
  const FileState before = state_of(work.file("area/files.bbs"));
  const int held = ::open(work.file("area").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  const RunResult r = run_args(work, {"add", "area/files.bbs", "area/"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "quillet: another run is using area\n");
  EXPECT_EQ(state_of(work.file("area/files.bbs")), before);

  const RunResult dry = run_args(work, {"add", "area/files.bbs", "area/", "--dry-run", "-q"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(dry.out, as_printed(kAdded));

  const RunResult batch = run_args(work, {"batch", "areas.toml", "--add", "-q"});
  EXPECT_EQ(batch.exit_code, 1) << batch.err;
  EXPECT_EQ(batch.err, "quillet: one: another run is using " + work.file("area") + " (exit 1)\n");
  EXPECT_EQ(state_of(work.file("area/files.bbs")), before);
  EXPECT_EQ(work.read("one.lst"), "one's previous listing");
  EXPECT_EQ(work.read("two/files.bbs"), head + "NEW.TXT      No description available\r\n");
  EXPECT_NE(work.read("two.lst").find("NEW.TXT"), std::string::npos);
  ::close(held);
}

}  // namespace
}  // namespace quillet::testing
