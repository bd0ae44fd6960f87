/*
 * Turns lists of words into commands with the parser the program uses, and checks what comes back:
 * an options struct, a ScreenRun, or a Finished with an exit code when the words ask for help or
 * are refused. Each command-line test goes through parse(), which runs the parser over kCommands
 * while both output streams are captured, so that the command, the printed text and the error text
 * can be checked together. No command is carried out, so the list and directory names are just
 * words. The last test leaves the command line aside and calls field_value directly, on text and
 * lengths at the edges of what a field takes.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "cli/add.h"
#include "cli/batch.h"
#include "cli/check_command.h"
#include "cli/convert.h"

namespace quillet::cli {
namespace {

// The commands as main lists them.
constexpr std::tuple kCommands{&kConvertCommand, &kBatchCommand, &kCheckCommand, &kAddCommand};
using Command = decltype(parse_command_line(0, nullptr, kCommands));

// Owns the command by value, so a pointer got from std::get_if is good only while the Parsed
// lives. That is why the tests below keep each result in a named local before they look into it.
struct Parsed {
  Command command;
  std::string out;
  std::string err;
};

// Takes the words after the program name, by value, because the program name is put in front of
// them here. Only one capture of each stream can be open at a time in GoogleTest, so both are
// closed again before returning.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quillet");
  std::vector<const char*> argv;
  // These pointers lead into the strings of args, so args must not change from here on; the insert
  // above has to come first, as it moves the strings. No null pointer ends the array: argc alone
  // gives its length.
  for (const auto& a : args) argv.push_back(a.c_str());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The two texts start empty and are filled in once the captures end, since the parser prints
  // during this very initialisation.
  Parsed p{parse_command_line(static_cast<int>(argv.size()), argv.data(), kCommands), {}, {}};
  // Text still in the stdio buffer has to reach the captured descriptor before it is read back.
  std::fflush(stdout);
  p.out = ::testing::internal::GetCapturedStdout();
  p.err = ::testing::internal::GetCapturedStderr();
  return p;
}

// Gives -1 for a command that is still to be run, so that comparing with 0 or 64 simply fails
// where a null pointer would otherwise be followed.
int finished_code(const Command& c) {
  const auto* f = std::get_if<Finished>(&c);
  return f ? f->exit_code : -1;
}

TEST(CommandLine, NoArgumentsIsTheScreen) {
  EXPECT_TRUE(std::holds_alternative<ScreenRun>(parse({}).command));
}

// A refused command line gives 64, nothing on standard output and two lines on standard error. The
// hint names a command once the first word is one: "frobnicate" gets the general hint, while
// "convert a" gets convert's. Limits are tried just outside their range, as with -j 0 and -j 65,
// and options that do not go together are tried as pairs, such as --check with --backup.
TEST(CommandLine, UsageErrorsAreExit64WithOneHintLine) {
  const struct {
    std::vector<std::string> args;
    const char* hint;
  } cases[] = {
      {{"frobnicate"}, "Run 'quillet --help' for more.\n"},  // unknown command
      {{"--bogus"}, "Run 'quillet --help' for more.\n"},
      {{"convert", "a"}, "Run 'quillet convert --help' for more.\n"},  // DIR missing
      // Two words after a command are that command's, never taken for `quillet LIST DIR`.
      {{"check", "a"}, "Run 'quillet check --help' for more.\n"},
      {{"add", "a"}, "Run 'quillet add --help' for more.\n"},
      {{"convert", "a", "b", "--bogus"}, "Run 'quillet convert --help' for more.\n"},
      {{"convert", "a", "b", "c"}, "Run 'quillet convert --help' for more.\n"},
      {{"convert", "a", "b", "-o"}, "Run 'quillet convert --help' for more.\n"},
      {{"convert", "a", "b", "--report", ""}, "Run 'quillet convert --help' for more.\n"},
      {{"convert", "a", "b", "-o", ""}, "Run 'quillet convert --help' for more.\n"},
      {{"convert", "a", "b", "--output="}, "Run 'quillet convert --help' for more.\n"},
      {{"batch"}, "Run 'quillet batch --help' for more.\n"},
      {{"batch", "m", "--report="}, "Run 'quillet batch --help' for more.\n"},
      {{"add", "a", "b", "--report", ""}, "Run 'quillet add --help' for more.\n"},
      {{"batch", "m", "-j", "0"}, "Run 'quillet batch --help' for more.\n"},
      {{"batch", "m", "-j", "65"}, "Run 'quillet batch --help' for more.\n"},
      {{"batch", "m", "-j", "many"}, "Run 'quillet batch --help' for more.\n"},
      // --max-not-found: a percentage from 0 to 100, written as a plain decimal number.
      {{"convert", "a", "b", "--max-not-found", "100.5"},
       "Run 'quillet convert --help' for more.\n"},
      {{"convert", "a", "b", "--max-not-found", "-5"}, "Run 'quillet convert --help' for more.\n"},
      {{"convert", "a", "b", "--max-not-found", "1e1"}, "Run 'quillet convert --help' for more.\n"},
      {{"convert", "a", "b", "--max-not-found", "nan"}, "Run 'quillet convert --help' for more.\n"},
      {{"convert", "a", "b", "--max-not-found", "."}, "Run 'quillet convert --help' for more.\n"},
      {{"convert", "a", "b", "--max-not-found", "20%"}, "Run 'quillet convert --help' for more.\n"},
      {{"convert", "a", "b", "--max-not-found"}, "Run 'quillet convert --help' for more.\n"},
      {{"batch", "m", "--max-not-found", "1.2.3"}, "Run 'quillet batch --help' for more.\n"},
      {{"batch", "m", "--check", "--max-not-found", "20"},
       "Run 'quillet batch --help' for more.\n"},
      {{"batch", "m", "--check", "--backup"}, "Run 'quillet batch --help' for more.\n"},
      {{"check", "a", "b", "--only", "cut,bogus"}, "Run 'quillet check --help' for more.\n"},
      {{"check", "a", "b", "--only"}, "Run 'quillet check --help' for more.\n"},
      {{"batch", "m", "--ignore", "cut"}, "Run 'quillet batch --help' for more.\n"},
      {{"convert", "a", "b", "--backup=numbered"}, "Run 'quillet convert --help' for more.\n"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    // The rows differ only in their words, so each failure message carries them to tell which row
    // it was.
    const std::string where = ::testing::PrintToString(c.args);
    EXPECT_EQ(finished_code(p.command), 64) << where;
    EXPECT_EQ(p.out, "") << where;
    // "quillet: <reason>\n" then the hint.
    ASSERT_EQ(p.err.rfind("quillet: ", 0), 0u) << where << p.err;
    // The first newline ends the reason. All that follows must equal the hint, so a third line or
    // a missing final newline fails too.
    const std::size_t first_end = p.err.find('\n');
    // Has to stop the test: npos + 1 wraps round to 0, and the substr below would then compare the
    // whole text with the hint.
    ASSERT_NE(first_end, std::string::npos) << where;
    EXPECT_EQ(p.err.substr(first_end + 1), c.hint) << where;
  }
}

// Help asked for is a success: code 0 and an empty standard error. It wins over missing arguments,
// as "convert x --help" shows, where DIR is not given.
TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  const struct {
    std::vector<std::string> args;
    const char* starts;
    // May stand anywhere in the output, while the text in starts must open it.
    const char* holds;
  } cases[] = {
      {{"--help"}, "usage: quillet [--help | --version]\n", "QUILLET_DRIVE_X"},
      {{"--help"}, "usage: quillet", "quillet convert LIST DIR"},
      {{"--version"}, "quillet 1.", ""},
      {{"convert", "--help"}, "usage: quillet convert LIST DIR", "no work tables"},
      {{"convert", "x", "--help"}, "usage: quillet convert LIST DIR", "--work-dir"},
      {{"batch", "--help"}, "usage: quillet batch MANIFEST", "[[area]]"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    const std::string where = ::testing::PrintToString(c.args);
    EXPECT_EQ(finished_code(p.command), 0) << where << p.err;
    EXPECT_EQ(p.out.rfind(c.starts, 0), 0u) << where << p.out;
    EXPECT_NE(p.out.find(c.holds), std::string::npos) << where << p.out;
    EXPECT_EQ(p.err, "") << where;
  }
}

TEST(CommandLine, ConvertOptions) {
  const Parsed plain = parse({"convert", "f:\\files.bbs", "f:\\"});
  // Null when the parser refused the words or chose another command; the assertion then prints the
  // parser's own message.
  const auto* c = std::get_if<ConvertOptions>(&plain.command);
  ASSERT_NE(c, nullptr) << plain.err;
  EXPECT_EQ(c->list, "f:\\files.bbs");
  EXPECT_EQ(c->dir, "f:\\");
  EXPECT_EQ(c->output, "FILES.LST");
  EXPECT_EQ(c->work_dir, "");
  EXPECT_EQ(c->report, "");
  EXPECT_FALSE(c->quiet);

  // c is pointed anew at each result, so every Parsed in this test keeps a name of its own and
  // stays alive beside the others.
  const Parsed all =
      parse({"convert", "l", "d", "-o", "-", "--work-dir", "/w", "--report", "r.json", "-q"});
  c = std::get_if<ConvertOptions>(&all.command);
  ASSERT_NE(c, nullptr) << all.err;
  EXPECT_EQ(c->output, "-");  // standard output, not an option
  EXPECT_EQ(c->work_dir, "/w");
  EXPECT_EQ(c->report, "r.json");
  EXPECT_TRUE(c->quiet);
  // No limit given is kept apart from a limit of 0, which is accepted as a value further down.
  EXPECT_FALSE(c->max_not_found.has_value());
  EXPECT_FALSE(c->backup);
  const Parsed backup = parse({"convert", "l", "d", "--backup"});
  c = std::get_if<ConvertOptions>(&backup.command);
  ASSERT_NE(c, nullptr) << backup.err;
  EXPECT_TRUE(c->backup);

  const struct {
    const char* text;
    // Both ends of the range are allowed, and the digits before the point may be left out: ".5" is
    // 0.5.
    double percent;
  } limits[] = {{"0", 0}, {"100", 100}, {"20", 20}, {"2.5", 2.5}, {".5", 0.5}, {"99.95", 99.95}};
  for (const auto& l : limits) {
    const Parsed p = parse({"convert", "l", "d", "--max-not-found", l.text});
    c = std::get_if<ConvertOptions>(&p.command);
    ASSERT_NE(c, nullptr) << l.text << p.err;
    // An optional that holds nothing equals no number, so this also proves that the limit was set.
    // The comparison is exact, with no tolerance.
    EXPECT_EQ(c->max_not_found, l.percent) << l.text;
  }
}

TEST(CommandLine, BatchOptions) {
  const Parsed p = parse({"batch", "areas.toml", "-j", "64", "--report", "r.json"});
  const auto* b = std::get_if<BatchOptions>(&p.command);
  ASSERT_NE(b, nullptr) << p.err;
  EXPECT_EQ(b->manifest, "areas.toml");
  // The highest number of jobs accepted; 65 is among the usage errors above.
  EXPECT_EQ(b->jobs, 64);
  EXPECT_EQ(b->report, "r.json");
  const Parsed limited = parse({"batch", "m", "--max-not-found", "35"});
  b = std::get_if<BatchOptions>(&limited.command);
  ASSERT_NE(b, nullptr) << limited.err;
  EXPECT_EQ(b->max_not_found, 35.0);
  EXPECT_FALSE(b->backup);
  const Parsed backup = parse({"batch", "m", "--backup"});
  b = std::get_if<BatchOptions>(&backup.command);
  ASSERT_NE(b, nullptr) << backup.err;
  EXPECT_TRUE(b->backup);
  const Parsed defaults = parse({"batch", "m"});
  const auto* d = std::get_if<BatchOptions>(&defaults.command);
  ASSERT_NE(d, nullptr);
  // Without -j the areas are given one job.
  EXPECT_EQ(d->jobs, 1);
}

// --only and --ignore: comma-separated kinds, given once or more, for check and batch --check.
TEST(CommandLine, KindFilters) {
  // A repeated option adds to its list and does not replace it: "cut,not-found" and the later
  // "duplicate" make three kinds in the order given, and the --ignore between them goes to its own
  // list.
  const Parsed p = parse({"check", "l", "d", "--only", "cut,not-found", "--ignore", "encoding",
                          "--only", "duplicate"});
  const auto* c = std::get_if<CheckOptions>(&p.command);
  ASSERT_NE(c, nullptr) << p.err;
  EXPECT_EQ(c->only, (std::vector<std::string>{"cut", "not-found", "duplicate"}));
  EXPECT_EQ(c->ignore, (std::vector<std::string>{"encoding"}));
  // The filters need --check on a batch; "batch m --ignore cut" without it is one of the usage
  // errors above.
  const Parsed b = parse({"batch", "m", "--check", "-j", "3", "--ignore", "not-listed,invisible"});
  const auto* o = std::get_if<BatchOptions>(&b.command);
  ASSERT_NE(o, nullptr) << b.err;
  EXPECT_EQ(o->jobs, 3);
  EXPECT_EQ(o->ignore, (std::vector<std::string>{"not-listed", "invisible"}));
  EXPECT_TRUE(o->only.empty());
}

TEST(FieldValue, TypedAsCodePage437AndNeverCut) {
  // One length on each side of both limits: 63 and 64 for a list name, 77 and 78 for the field
  // itself.
  const std::string s63(63, 'a'), s64(64, 'a'), s77(77, 'a'), s78(78, 'a');
  std::string e_acute_77;  // 77 characters, 154 bytes of UTF-8
  for (int i = 0; i < 77; ++i) e_acute_77 += "\xc3\xa9";
  const struct {
    std::string utf8;
    FieldKind kind;
    std::string value;    // expected field text when accepted
    std::string problem;  // expected part of the reason when refused
  } cases[] = {
      {"/srv/bbs/files.bbs", FieldKind::kList, "/srv/bbs/files.bbs", ""},
      {"f:\\caf\xc3\xa9\\", FieldKind::kDirectory, "f:\\caf\x82\\", ""},  // é is 0x82
      {"\xe2\x96\x88", FieldKind::kDirectory, "\xdb", ""},                // █ is 0xDB
      {"", FieldKind::kDirectory, "", ""},
      {"f:\\\xe2\x82\xac", FieldKind::kList, "", "has no code page 437 form"},  // €
      {"a\tb", FieldKind::kList, "", "control character U+0009"},
      {"\xe2\x98\xba", FieldKind::kList, "", "control character U+263A"},  // ☺ would be Ctrl-A
      {"\xff\xfe", FieldKind::kList, "", "not valid UTF-8"},
      {s77, FieldKind::kDirectory, s77, ""},
      {e_acute_77, FieldKind::kDirectory, std::string(77, '\x82'), ""},  // counted in cp437
      {s78, FieldKind::kDirectory, "",
       "is 78 characters long in code page 437; the field holds 77"},
      {s63, FieldKind::kList, s63, ""},
      {s63 + "   ", FieldKind::kList, s63 + "   ", ""},  // blanks after 63 are cut harmlessly
      {s64, FieldKind::kList, "", "is 64 characters long; a list name is cut at 63"},
      {s64, FieldKind::kDirectory, s64, ""},  // the 63 rule is the list name's only
  };
  // A row with no problem text must be accepted with exactly the given value; any other row must
  // be refused with a reason that holds its text.
  for (const auto& c : cases) {
    // New for each row, so a reason left by a refused row cannot be taken for one of the next.
    std::string problem;
    const std::string value = field_value(c.utf8, "LIST", c.kind, &problem);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.utf8;
      EXPECT_EQ(value, c.value) << c.utf8;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.utf8 << ": " << problem;
      EXPECT_EQ(problem.rfind("LIST", 0), 0u) << problem;  // names the argument
    }
  }
  std::string problem;
  // Only the message counts here: a directory that is too long is refused with advice on how to
  // shorten it.
  field_value(s78, "DIR", FieldKind::kDirectory, &problem);
  EXPECT_NE(problem.find("relative path or map a drive"), std::string::npos) << problem;
}

}  // namespace
}  // namespace quillet::cli
