// Whole runs of `quillet check` and `quillet batch --check`: the fixture area compared whole in
// text and JSON, a clean area, the demo tree, two areas of a manifest, every exit code, nothing
// written anywhere, and `convert` of the same fixture showing what the check said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/check_area.h"
#include "support/process.h"

namespace quillet::testing {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs the binary once with `work` as its current directory, so relative names in `args` count
// from there. `env` holds what the run needs on top, such as a drive mapping or another $TMPDIR.
RunResult run_args(const TempDir& work, const std::vector<std::string>& args, const Env& env = {}) {
  RunOptions options;
  options.cwd = work.path();
  options.args = args;
  options.env = env;
  return run_quillet(options);
}

// Starts with the colon because the tests put the host path of the list in front of it.
// check_counts() without arguments stands for a report in which no kind was found.
const std::string kNoFindings = ": 0 findings: " + check_counts() + "\n";

// The total line of a batch check of the clean area and the every-kind area.
const std::string kTwoAreasTotal =
    "total: 2 areas, 1 with findings, 0 not checked, 19 findings: " + every_kind_counts() + "\n";

// The finding lines of `text` of the given kinds, in their order.
std::string lines_of_kinds(const std::string& text, const std::vector<std::string>& kinds) {
  // The order of the result is that of `text`, not that of `kinds`, so a test may name the kinds
  // in whatever order it likes. The total line at the end drops out, since it writes a kind as
  // "cut 1" and not as ": cut: "; callers append their own.
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    // `text` has to end with a newline. Without one, find() gives npos, npos + 1 wraps to 0, and
    // the walk would start again from the beginning.
    const std::size_t end = text.find('\n', at) + 1;
    const std::string line = text.substr(at, end - at);
    for (const std::string& kind : kinds) {
      // The colons on both sides tie the match to the kind column. A kind's name used as a plain
      // word in a message does not count.
      if (line.find(": " + kind + ": ") != std::string::npos) out += line;
    }
    at = end;
  }
  return out;
}

// A clean area: every listed file there, every file listed.
void make_clean_area(const TempDir& work, const std::string& sub) {
  // The names on disk and in the list differ in case on purpose: beta.txt is listed as BETA.TXT
  // and must still count as both present and listed. The list itself lies in the directory without
  // being listed, which must give no finding either.
  work.write(sub + "/ALPHA.ZIP", "alpha");
  work.write(sub + "/beta.txt", "beta");
  // The entry with a blank name continues the description of ALPHA.ZIP, so it has an owner and is
  // no orphan. The closing 0x1A is the DOS end-of-file mark, which must not be reported as a
  // control character.
  work.write(sub + "/files.bbs", list_entry("ALPHA.ZIP", "Alpha") + "\r\n" +
                                     list_entry("", "and more of it") + "\r\n" +
                                     list_entry("BETA.TXT", "Beta") + "\r\n\x1A");
}

// Every file below `root`: its bytes and its modification time.
std::map<std::string, std::pair<std::string, std::int64_t>> snapshot(const std::string& root) {
  // Directories are entered too, with empty bytes. A file that was created and removed again below
  // a subdirectory therefore still shows, through the changed time of that directory.
  std::map<std::string, std::pair<std::string, std::int64_t>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // lstat() gives the time of the entry itself, so a symbolic link is not followed to its
    // target.
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string bytes;
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Seconds and nanoseconds are joined into one number of nanoseconds. This catches a file that
    // was rewritten with the same bytes, which a comparison of contents alone would miss.
    files[e.path().string()] = {
        bytes, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  return files;
}

// Exit code 5 means that the check ran and found something. It is not a failure of the run, so
// standard error has to stay empty.
TEST(CheckCommand, EveryKindInText) {
  TempDir work;
  const std::string area = work.path() + "/area/";
  make_every_kind_area(area);
  const RunResult r = run_args(work, {"check", area + "files.bbs", area});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.out, every_kind_text(area + "files.bbs", area));
  EXPECT_EQ(r.err, "");
}

TEST(CheckCommand, EveryKindInJson) {
  TempDir work;
  const std::string area = work.path() + "/area/";
  make_every_kind_area(area);
  const RunResult r = run_args(work, {"check", area + "files.bbs", area, "--json"});
  EXPECT_EQ(r.exit_code, 5);
  // The output is compared as text, so the order of keys matters. ordered_json keeps the order of
  // insertion: schema_version goes in first and update() appends the keys of the area after it.
  nlohmann::ordered_json want = {{"schema_version", 1}};
  // The list is passed twice, once as the name given and once as the host path it leads to. Both
  // are the same here because the name is absolute; the batch test below passes two different
  // ones.
  want.update(
      nlohmann::ordered_json::parse(every_kind_json(area + "files.bbs", area + "files.bbs", area)));
  EXPECT_EQ(r.out, want.dump(2) + "\n");
  EXPECT_EQ(r.err, "");
}

// The area has a continuation line, a name in another case and an end-of-file mark, so exit code 0
// also shows that none of these is taken for a finding.
TEST(CheckCommand, CleanAreaGivesExitZeroAndOnlyTheCounts) {
  TempDir work;
  make_clean_area(work, "area");
  const RunResult r = run_args(work, {"check", work.file("area/files.bbs"), work.file("area/")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, work.file("area/files.bbs") + kNoFindings);
  EXPECT_EQ(r.err, "");
}

// Nothing is created or changed: not in the area, not in the current directory, not in $TMPDIR.
TEST(CheckCommand, WritesNothingAnywhere) {
  TempDir work, tmp;
  const std::string area = work.path() + "/area/";
  make_every_kind_area(area);
  // A conversion keeps its work table under this name in the current directory. If the check
  // imported the list the same way, it would overwrite this file and the snapshot would differ.
  work.write("FILES.DBF", "a user's own table");
  const auto before = snapshot(work.path());
  // The snapshot is taken once, before both runs, so the text and the JSON report are held against
  // the same untouched state.
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"check", area + "files.bbs", area};
    if (json) args.push_back("--json");
    const RunResult r = run_args(work, args, {{"TMPDIR", tmp.path()}});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(snapshot(work.path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }
}

// The shipped demo: one line names a file that is not there.
TEST(CheckCommand, DemoTree) {
  TempDir work;
  const std::string drive = std::string(QUILLET_SOURCE_DIR) + "/examples/drive-f";
  // Both names are DOS paths on drive F, which only the environment variable connects to the demo
  // tree. The list is then reported by its host path, while the message repeats the directory as
  // it was typed.
  const RunResult r = run_args(
      work,
      {"check", "f:\\kestrel\\software\\tools95\\files.bbs", "f:\\kestrel\\software\\tools95\\"},
      {{"QUILLET_DRIVE_F", drive}});
  EXPECT_EQ(r.exit_code, 5) << r.err;
  const std::string list = drive + "/kestrel/software/tools95/files.bbs";
  EXPECT_EQ(r.out, list +
                       ":5: not-found: MISSING.ZIP is not in f:\\kestrel\\software\\tools95\\: the "
                       "listing shows NotFound for its size (add the file, or correct or remove "
                       "the line)\n" +
                       list + ": 1 finding: " + check_counts({{"not-found", 1}}) + "\n");
}

// The first area uses backslashes and a name, the second slashes and no name. The TOML values with
// backslashes are in single quotes, where a backslash is an ordinary character; in double quotes
// \f would become a form feed and the last backslash would escape the closing quote. Nothing
// creates lists/, since a check writes no listing.
void write_two_area_manifest(const TempDir& work) {
  make_clean_area(work, "clean");
  make_every_kind_area(work.path() + "/every/");
  work.write("areas.toml",
             "[[area]]\n"
             "name = \"clean\"\n"
             "list = 'clean\\files.bbs'\n"
             "dir = 'clean\\'\n"
             "output = \"lists/clean.lst\"\n"
             "\n"
             "[[area]]\n"
             "list = 'every/files.bbs'\n"
             "dir = 'every/'\n"
             "output = \"lists/every.lst\"\n");
}

TEST(BatchCheck, TwoAreasInText) {
  // `elsewhere` is empty and serves as the current directory, so names resolved against it instead
  // of the manifest's directory would not be found.
  TempDir work, elsewhere;
  write_two_area_manifest(work);
  // Relative names are the manifest's, wherever it is run from.
  const RunResult r = run_args(elsewhere, {"batch", work.file("areas.toml"), "--check"});
  EXPECT_EQ(r.exit_code, 5);  // the highest of 0 and 5
  // The areas follow in the order of the manifest, then the total. Lists appear by host path, but
  // the directory stays "every/", as the manifest writes it.
  EXPECT_EQ(r.out, work.file("clean/files.bbs") + kNoFindings +
                       every_kind_text(work.file("every/files.bbs"), "every/") + kTwoAreasTotal);
  EXPECT_EQ(r.err, "");
}

TEST(BatchCheck, TwoAreasInJson) {
  TempDir work, elsewhere;
  write_two_area_manifest(work);
  const RunResult r = run_args(elsewhere, {"batch", work.file("areas.toml"), "--check", "--json"});
  EXPECT_EQ(r.exit_code, 5);
  // The object has no schema_version, because a batch states it once at the top. All kinds are
  // present with 0, so a reader of the JSON need not handle absent keys when no filter is given.
  nlohmann::ordered_json clean = nlohmann::ordered_json::parse(R"json({
    "area": "clean",
    "list": "clean\\files.bbs",
    "list_path": "{L}",
    "dir": "clean\\",
    "findings": [],
    "counts": {"not-found": 0, "directory": 0, "not-listed": 0, "invisible": 0, "duplicate": 0, "left-out": 0,
               "orphan-continuation": 0, "cut": 0, "lost-text": 0, "long-name": 0, "not-looked-up": 0,
               "line-ends": 0, "encoding": 0, "control": 0},
    "exit_code": 0
  })json");
  // The temporary path is known only at run time. Assigning to a key that exists keeps its place
  // in an ordered_json, so list_path stays between list and dir as the text comparison needs.
  clean["list_path"] = work.file("clean/files.bbs");
  // The braces make an object where each element is a pair that starts with a string, and an array
  // otherwise. The two areas are objects themselves, so "areas" becomes an array. The counts in
  // the total add up to 19, all from the second area, as the clean one adds only zeros.
  const nlohmann::ordered_json want = {
      {"schema_version", 1},
      {"manifest", work.file("areas.toml")},
      {"areas",
       {clean, nlohmann::ordered_json::parse(
                   every_kind_json("every/files.bbs", work.file("every/files.bbs"), "every/"))}},
      {"total", nlohmann::ordered_json::parse(R"json({
         "areas": 2, "with_findings": 1, "not_checked": 0, "findings": 19,
         "counts": {"not-found": 2, "directory": 1, "not-listed": 2, "invisible": 2,
                    "duplicate": 1, "left-out": 1, "orphan-continuation": 2, "cut": 1,
                    "lost-text": 1, "long-name": 1, "not-looked-up": 1, "line-ends": 2,
                    "encoding": 1, "control": 1}})json")},
      {"exit_code", 5}};
  EXPECT_EQ(r.out, want.dump(2) + "\n");
}

// The manifest's own drive letters, for its areas only.
TEST(BatchCheck, DriveLettersOfTheManifest) {
  TempDir work, elsewhere;
  make_clean_area(work, "clean");
  // The manifest defines G in upper case and uses it as g:, so the letter must match without
  // regard to case. No environment variable is set, so the [drives] table alone can lead
  // g:\clean\files.bbs to the list.
  work.write("areas.toml", "[drives]\nG = \"" + work.path() +
                               "\"\n[[area]]\nlist = 'g:\\clean\\files.bbs'\n"
                               "dir = 'g:\\clean\\'\noutput = \"clean.lst\"\n");
  const RunResult r = run_args(elsewhere, {"batch", work.file("areas.toml"), "--check"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, work.file("clean/files.bbs") + kNoFindings +
                       "total: 1 area, 0 with findings, 0 not checked, 0 findings: " +
                       check_counts() + "\n");
}

// An area that cannot be checked says so on standard error; the exit code is the highest.
TEST(BatchCheck, AnAreaWithoutItsListGivesThree) {
  TempDir work;
  make_clean_area(work, "clean");
  // The area that fails comes first, which shows that the batch goes on to the next one. Its
  // message goes to standard error; on standard output it appears only in the total, as "1 not
  // checked". The exit code is the higher of 3 and 0.
  work.write("areas.toml",
             "[[area]]\nname = \"lost\"\nlist = 'gone/files.bbs'\ndir = 'gone/'\n"
             "output = \"lost.lst\"\n"
             "[[area]]\nname = \"clean\"\nlist = 'clean/files.bbs'\ndir = 'clean/'\n"
             "output = \"clean.lst\"\n");
  const RunResult r = run_args(work, {"batch", "areas.toml", "--check"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "quillet: lost: " + work.file("gone/files.bbs") + ": not found\n");
  EXPECT_EQ(r.out, work.file("clean/files.bbs") + kNoFindings +
                       "total: 2 areas, 0 with findings, 1 not checked, 0 findings: " +
                       check_counts() + "\n");
  // A directory of files that is not there: not found as well, named with its host path.
  work.write("mistyped.toml",
             "[[area]]\nname = \"typo\"\nlist = 'clean/files.bbs'\ndir = '../clean/'\n"
             "output = \"typo.lst\"\n");
  // The list of this area exists, so only the directory can be the cause.
  const RunResult typo = run_args(work, {"batch", "mistyped.toml", "--check", "--json"});
  EXPECT_EQ(typo.exit_code, 3);
  // '../clean/' counts from the manifest's directory and leads to a sibling of it. The message is
  // expected to show that host path with the ".." already resolved.
  const std::string parent = std::filesystem::path(work.path()).parent_path().string();
  EXPECT_EQ(typo.err, "quillet: typo: ../clean/: not found (" + parent + "/clean)\n");
  // An area that could not be checked keeps its entry in the JSON. Its message is the one from
  // standard error without the "quillet: typo: " in front.
  const auto j = nlohmann::json::parse(typo.out);
  EXPECT_EQ(j["areas"][0]["exit_code"], 3);
  EXPECT_EQ(j["areas"][0]["message"], "../clean/: not found (" + parent + "/clean)");
}

TEST(CheckCommand, ExitCodes) {
  TempDir work;
  make_clean_area(work, "area");
  const std::string list = work.file("area/files.bbs"), dir = work.file("area/");
  const std::string hint = "Run 'quillet check --help' for more.\n";
  // Code 3 stands for something not found, 64 for wrong usage, which also adds the hint to run
  // --help. No areas.toml exists here, so the batch cases show that wrong options are refused
  // before a missing manifest is reported. The overlong directory is 80 times x plus the slash, 81
  // characters against a limit of 77. "Cut" is refused because kinds are matched with regard to
  // case.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"check", work.file("area/nosuch.bbs"), dir},
       3,
       "quillet: " + work.file("area/nosuch.bbs") + ": not found\n"},
      // A directory of files that is not there, is no directory, or is on a drive without a
      // mapping: not found, as for a conversion, naming the host path it would be.
      {{"check", list, work.file("nosuch/")},
       3,
       "quillet: " + work.file("nosuch/") + ": not found (" + work.file("nosuch") + ")\n"},
      {{"check", list, "area/files.bbs/"},
       3,
       "quillet: area/files.bbs/: not found (" + work.file("area/files.bbs") + ")\n"},
      {{"check", list, "q:\\files\\"},
       3,
       "quillet: q:\\files\\: not found (drive Q: has no mapping; set QUILLET_DRIVE_Q to its "
       "host directory)\n"},
      {{"check", list}, 64, "quillet: DIR is required\n" + hint},
      {{"check", list, dir, "--frobnicate"},
       64,
       "quillet: The following argument was not expected: --frobnicate\n" + hint},
      {{"check", list, dir, "extra"},
       64,
       "quillet: The following argument was not expected: extra\n" + hint},
      {{"check", list, std::string(80, 'x') + "/"},
       64,
       "quillet: DIR is 81 characters long in code page 437; the field holds 77; give a "
       "relative path or map a drive (QUILLET_DRIVE_X=/host/dir, then X:\\...)\n" +
           hint},
      {{"batch", "areas.toml", "--json"},
       64,
       "quillet: --json needs --check\nRun 'quillet batch --help' for more.\n"},
      {{"batch", "areas.toml", "--check", "--work-dir", "/tmp"},
       64,
       "quillet: --check converts nothing, so it takes no --work-dir\nRun 'quillet batch --help' "
       "for more.\n"},
      // A kind that is not one is named, with the kinds there are.
      {{"check", list, dir, "--only", "cut,bogus"},
       64,
       "quillet: --only: \"bogus\" is no kind of finding; the kinds are not-found, directory, "
       "not-listed, invisible, duplicate, left-out, orphan-continuation, cut, lost-text, "
       "long-name, not-looked-up, line-ends, encoding, control\n" +
           hint},
      {{"check", list, dir, "--ignore", "Cut"},
       64,
       "quillet: --ignore: \"Cut\" is no kind of finding; the kinds are not-found, directory, "
       "not-listed, invisible, duplicate, left-out, orphan-continuation, cut, lost-text, "
       "long-name, not-looked-up, line-ends, encoding, control\n" +
           hint},
      {{"batch", "areas.toml", "--check", "--ignore", "nope"},
       64,
       "quillet: --ignore: \"nope\" is no kind of finding; the kinds are not-found, directory, "
       "not-listed, invisible, duplicate, left-out, orphan-continuation, cut, lost-text, "
       "long-name, not-looked-up, line-ends, encoding, control\nRun 'quillet batch --help' for "
       "more.\n"},
      {{"batch", "areas.toml", "--only", "cut"},
       64,
       "quillet: --only needs --check\nRun 'quillet batch --help' for more.\n"},
  };
  // The cases share one directory, which works because none of them changes it. Standard error is
  // compared whole, so a change of wording in a message has to be repeated here.
  for (const auto& c : cases) {
    const RunResult r = run_args(work, c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args.back() << r.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// --only and --ignore, alone and together: the findings, the counts and the exit code hold only
// the kinds shown.
TEST(CheckCommand, OnlyAndIgnoreChooseTheKinds) {
  TempDir work;
  const std::string area = work.path() + "/area/";
  make_every_kind_area(area);
  const std::string list = area + "files.bbs";
  const std::string all = every_kind_text(list, area);
  // Repeated --only options add up, and --ignore wins over --only. Ignoring ten of the fourteen
  // kinds leaves 1 + 2 + 1 + 1 = 5 findings. With a filter the counts name only the kinds shown,
  // and when none is left the line ends after "0 findings" without a colon.
  const struct {
    std::vector<std::string> filters;
    std::vector<std::string> kinds;  // those shown, in their order
    std::string counts;
    int code;
  } cases[] = {
      {{"--only", "cut"}, {"cut"}, ": 1 finding: cut 1\n", 5},
      {{"--only", "duplicate,cut"}, {"duplicate", "cut"}, ": 2 findings: duplicate 1, cut 1\n", 5},
      {{"--only", "cut", "--only", "not-found"},
       {"not-found", "cut"},
       ": 3 findings: not-found 2, cut 1\n",
       5},
      {{"--ignore",
        "not-found,directory,not-listed,invisible,duplicate,left-out,orphan-continuation,cut,"
        "lost-text,long-name"},
       {"not-looked-up", "line-ends", "encoding", "control"},
       ": 5 findings: not-looked-up 1, line-ends 2, encoding 1, control 1\n",
       5},
      {{"--only", "cut,line-ends", "--ignore", "line-ends"}, {"cut"}, ": 1 finding: cut 1\n", 5},
      // Nothing shown is nothing found: exit 0.
      {{"--only", "cut", "--ignore", "cut"}, {}, ": 0 findings\n", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"check", list, area};
    args.insert(args.end(), c.filters.begin(), c.filters.end());
    const RunResult r = run_args(work, args);
    const std::string where = ::testing::PrintToString(c.filters);
    EXPECT_EQ(r.exit_code, c.code) << where << r.err;
    // The expected lines are cut out of the unfiltered report. A filter may therefore only leave
    // lines out, never change their order or wording: "cut" given before "not-found" still prints
    // the not-found lines first.
    EXPECT_EQ(r.out, lines_of_kinds(all, c.kinds) + list + c.counts) << where;
    EXPECT_EQ(r.err, "") << where;
  }
  // In JSON the same: the findings and the counts of the kinds shown only.
  const RunResult j = run_args(work, {"check", list, area, "--ignore", "not-found", "--only",
                                      "not-found,left-out", "--json"});
  // --ignore stood before --only in this run and still removed not-found, so the order of the two
  // options does not matter.
  EXPECT_EQ(j.exit_code, 5);
  const auto doc = nlohmann::ordered_json::parse(j.out);
  // Stops the test here if the number is wrong, because the next line reads the first element.
  ASSERT_EQ(doc["findings"].size(), 1u);
  EXPECT_EQ(doc["findings"][0]["kind"], "left-out");
  // Kinds that are filtered out have no key at all, unlike the zeros of an unfiltered report.
  EXPECT_EQ(doc["counts"].dump(), R"({"left-out":1})");
  EXPECT_EQ(doc["exit_code"], 5);
}

// With -j N the areas are checked at once, the report and the messages in the manifest's order
// all the same; the filters apply to every area and to the total.
TEST(BatchCheck, JobsKeepTheManifestOrder) {
  TempDir work;
  std::string manifest;
  // Gives two areas of each sort: 0 and 3 are clean, 1 and 4 have every kind, 2 and 5 have no
  // list. Quick and slow areas alternate, so reports printed as they finish could come out in
  // another order.
  for (int i = 0; i < 6; ++i) {
    const std::string sub = "area" + std::to_string(i);
    if (i % 3 == 0) make_clean_area(work, sub);
    if (i % 3 == 1) make_every_kind_area(work.file(sub) + "/");
    // i % 3 == 2: no list at all
    manifest += "[[area]]\nname = \"" + sub + "\"\nlist = '" + sub + "/files.bbs'\ndir = '" + sub +
                "/'\noutput = \"" + sub + ".lst\"\n";
  }
  work.write("areas.toml", manifest);
  // The first element names its type because the type of the whole list is deduced from it; bare
  // braces alone give the compiler nothing to deduce.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--json"}, {"--only", "cut,not-found"}}) {
    std::vector<std::string> one = {"batch", "areas.toml", "--check", "-j", "1"};
    one.insert(one.end(), extra.begin(), extra.end());
    std::vector<std::string> four = one;
    // Index 4 is the value after -j. The extra options are appended behind it, so the index holds
    // for each of them.
    four[4] = "4";
    const RunResult serial = run_args(work, one);
    const RunResult parallel = run_args(work, four);
    const std::string where = ::testing::PrintToString(extra);
    // The highest of 0, 5 and 3: findings outrank areas that could not be checked.
    EXPECT_EQ(serial.exit_code, 5) << where;
    EXPECT_EQ(parallel.exit_code, 5) << where;
    EXPECT_EQ(parallel.out, serial.out) << where;
    EXPECT_EQ(parallel.err, serial.err) << where;
    EXPECT_EQ(serial.err, "quillet: area2: " + work.file("area2/files.bbs") +
                              ": not found\nquillet: area5: " + work.file("area5/files.bbs") +
                              ": not found\n");
  }
  const RunResult only = run_args(work, {"batch", "areas.toml", "--check", "--only", "cut"});
  // The newline in front ties the match to the start of a line. Each of the two every-kind areas
  // has one "cut", which makes 2 in the total.
  EXPECT_NE(only.out.find("\ntotal: 6 areas, 2 with findings, 2 not checked, 2 findings: cut 2\n"),
            std::string::npos)
      << only.out;
}

// A list that never ends (a FIFO whose writer stays open): a signal ends the check as 128+N.
TEST(CheckCommand, ASignalEndsItWith128PlusN) {
  TempDir work;
  std::filesystem::create_directories(work.file("area"));
  ASSERT_EQ(::mkfifo(work.file("area/files.bbs").c_str(), 0600), 0);
  // Opening a FIFO for reading and writing does not wait for another process on Linux. The
  // descriptor stays open until the run has returned; closing it sooner would give the check an
  // end of file, and it would finish normally.
  const int writer = ::open(work.file("area/files.bbs").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  // The line is 5 + 8 + 1 + 2 = 16 bytes, which fits into the pipe's buffer, so the write cannot
  // block although nobody reads yet.
  ASSERT_EQ(::write(writer, "A.ZIP        a\r\n", 16), 16);
  RunOptions options;
  options.cwd = work.path();
  options.args = {"check", work.file("area/files.bbs"), work.file("area/")};
  options.signal_after_ms = 300;
  options.signal_when_open = work.file("area/files.bbs");
  options.signal_number = SIGTERM;
  const RunResult r = run_quillet(options);
  ::close(writer);
  // SIGTERM is 15, so the code is 143. The empty output below shows that no partial report is
  // printed for the line that was already there.
  EXPECT_EQ(r.exit_code, 128 + SIGTERM);
  EXPECT_EQ(r.out, "");
}

// `convert` of the fixture: the listing shows what each finding of the check said.
TEST(CheckCommand, ConvertShowsWhatTheCheckSaid) {
  TempDir work;
  const std::string area = work.path() + "/area/";
  make_every_kind_area(area);
  const RunResult r =
      run_args(work, {"convert", area + "files.bbs", area, "-o", work.file("FILES.LST"), "-q"});
  // Without a successful run there may be no listing to read, so the test stops here.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(work.read("FILES.LST"), every_kind_listing(today_mmddyy()));
}

}  // namespace
}  // namespace quillet::testing
