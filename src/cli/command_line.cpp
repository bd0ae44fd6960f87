/*
 * Turns argv into the screen run, an answer already printed, or the index of the command named,
 * and supplies the pieces that the commands' registrations are built from. detail::parse() builds
 * the CLI11 program, lets each Registration add its subcommand, tries the guess at a missing
 * command, and only then parses; help, version and errors become a Finished with its exit code.
 * The command's own problem check runs last, after CLI11 has accepted the line. Option values go
 * straight into the caller's structs through the pointers given at registration, so those structs
 * must outlive the parse. field_value() stands apart from CLI11 and turns a UTF-8 value into the
 * bytes of a screen field.
 */
#include "cli/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cli/area_guard.h"
#include "cli/check.h"
#include "platform/cp437.h"
#include "platform/exit_codes.h"
#include "platform/write_all.h"

#ifndef QUILLET_VERSION
// Must be a string literal: the --version output below joins it to its neighbours by literal
// concatenation.
#define QUILLET_VERSION "0"
#endif

namespace quillet::cli {
namespace {

// Reaches the help exactly as broken here; only text passed through wrapped() is fitted to
// kHelpWidth, so an edited line has to be broken by hand.
constexpr char kScreenText[] =
    "Converts a TriBBS file-description list (FILES.BBS form: the file name in columns 1-12,\n"
    "the description from column 14) into FILES.LST: per file its name, its size found on disk,\n"
    "the date of the run and its description in 44-character blocks.\n"
    "\n"
    "Without a command, the screen asks for the path and name of the list file and for the\n"
    "directory that holds the listed files, and writes FILES.LST in the current directory. Work\n"
    "tables FILES.DBF, FILES2.DBF and $$TEMP.DBF appear in the current directory during the run\n"
    "and are erased when it completes.\n"
    "\n"
    "A drive letter X: in a path means the host directory in the environment setting\n"
    "QUILLET_DRIVE_X (for example QUILLET_DRIVE_F=/srv/bbs).\n"
    "\n"
    "Headless use: when standard input is not a terminal, keys are read from it; when standard\n"
    "output is not a terminal, the final screen is printed as 25 lines at the end. For scripts,\n"
    "`quillet convert` needs no keys at all.\n";  // the command list follows

// The program's usage lines: every command's, laid out as one synopsis.
constexpr char kProgramUsage[] =
    "usage: quillet [--help | --version]\n"
    "       quillet convert LIST DIR [-o OUTPUT] [--work-dir DIR] [--report FILE]\n"
    "                               [--max-not-found PERCENT] [--backup] [-q]\n"
    "                               [--date run|file] [--encoding cp437|utf-8]\n"
    "       quillet batch MANIFEST [-j N] [--work-dir DIR] [--report FILE]\n"
    "                              [--max-not-found PERCENT] [--backup] [-q]\n"
    "                              [--date run|file] [--encoding cp437|utf-8] [--add]\n"
    "       quillet check LIST DIR [--only KIND,...] [--ignore KIND,...] [--json]\n"
    "                              [--encoding cp437|utf-8]\n"
    "       quillet batch MANIFEST --check [-j N] [--only KIND,...] [--ignore KIND,...]\n"
    "                                      [--json] [--encoding cp437|utf-8]\n"
    "       quillet add LIST DIR [--dry-run] [--no-diz] [--default TEXT] [--backup]\n"
    "                       [--encoding cp437|utf-8] [--report FILE] [-q]\n";

// The help texts' lines hold at most this many characters.
constexpr std::size_t kHelpWidth = 89;

// The codes every mode shares, the table of `quillet --help`, `convert` and `batch`.
constexpr ExitMeaning kExitMeanings[] = {
    {platform::Exit::kCompleted, "the conversion completed (or help was shown)"},
    {platform::Exit::kStartup,
     "a start-up check failed (terminal smaller than 80x24, memory, file handles, another run "
     "in the directory)"},
    {platform::Exit::kInputEnded, "key input ended while a key was awaited"},
    {platform::Exit::kListNotFound,
     "the list file (for convert, batch and check also the directory of files) was not found"},
    {platform::Exit::kEndedEarly,
     "the run ended before completing (an error or Alt-C answered with N, a fatal message, a "
     "final screen that could not be written, a listing refused because its files are not "
     "there)"},
    {platform::Exit::kFindings, "quillet check reported findings"},
    {platform::Exit::kUsage, "a command-line usage error"},
    {platform::Exit::kSignalBase, "ended by signal N"},
    {platform::Exit::kLowestLayer, "a failure of the lowest layer"},
};

// CLI11's generated help with quillet's own usage lines first, then what the command does.
// Each command has its own, so the help of each comes with the command's registration.
class HelpFormatter : public CLI::Formatter {
 public:
  // Copies the two pointers, not the texts, so the strings behind them must live as long as the
  // parser; constants with static storage do.
  explicit HelpFormatter(const CommandHelp& help) : help_(help) {}
  // Left empty so that a command's summary does not stand above its usage lines; the text that
  // make_usage() adds says what the command does.
  std::string make_description(const CLI::App*) const override { return {}; }
  std::string make_usage(const CLI::App*, std::string) const override {
    // The usage ends in a newline of its own, so this one makes the blank line before the text.
    return std::string(help_.usage) + "\n" + help_.text;
  }

 private:
  CommandHelp help_;
};

// The first line of a CLI11 message, without CLI11's own prefixes.
std::string one_line(std::string text) {
  if (const auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

// A word as the shell takes it back: quoted when it holds anything but the plain characters of
// paths and options.
std::string shell_word(std::string_view word) {
  // An empty word is not plain: it has to come out as '' or the shell would drop the argument.
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./:=,+@%-") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the word closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `quillet LIST DIR`, the command line a sysop guesses first: no command, two words that are no
// options. Returns the conversion it most likely meant, or "".
std::string guessed_conversion(int argc, const char* const* argv,
                               const std::vector<std::string_view>& commands) {
  if (argc < 3) return {};
  const std::string_view first = argv[1];
  // A leading option or an empty first argument is left to CLI11, as is the name of a real command
  // just below.
  if (first.empty() || first.front() == '-') return {};
  for (const std::string_view command : commands) {
    if (first == command) return {};
  }
  int words = 0;
  std::string meant = "quillet convert";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Options are kept in the suggestion but not counted. A value standing apart from its option
    // does count: `a b --backup` has two words and gets a guess, `a b -o out` has three and gets
    // none.
    if (!arg.empty() && arg.front() != '-') ++words;
    meant += ' ' + shell_word(arg);
  }
  return words == 2 ? meant : std::string();
}

}  // namespace

// Fills lines greedily, word by word. line_start is the offset in `out` where the current line
// begins, so out.size() - line_start is that line's length so far. Words are never split: one
// longer than the limit gets a line to itself and overruns it. Empty text gives a single newline.
std::string wrapped(std::string_view text) {
  std::string out;
  std::size_t line_start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    // The 1 is the blank before the word. After 80 characters a word of 8 still fits (80 + 1 + 8 =
    // 89), while one of 9 makes 90 and starts a new line. The first condition keeps an overlong
    // word from leaving an empty line before it.
    if (out.size() > line_start && out.size() - line_start + 1 + word.size() > kHelpWidth) {
      out += '\n';
      line_start = out.size();
    } else if (out.size() > line_start) {
      out += ' ';
    }
    out.append(word);
    at = end + 1;
  }
  return out + "\n";
}

// Joins the entries in the order given, with "; " between them and a full stop after the last, so
// a meaning should bring no closing punctuation of its own.
std::string exit_table(std::span<const ExitMeaning> meanings) {
  std::string text = "Exit codes:";
  const char* separator = " ";
  for (const ExitMeaning& m : meanings) {
    text += separator + std::to_string(m.code);
    if (m.code == platform::Exit::kSignalBase) text += "+N";
    text += ' ';
    text.append(m.meaning);
    separator = "; ";
  }
  return wrapped(text + ".");
}

CLI::App* add_command(CLI::App& program, const char* name, const char* summary,
                      const CommandHelp& help) {
  CLI::App* sub = program.add_subcommand(name, summary);
  // Set on the subcommand itself, so its help shows its own usage lines and not the program's.
  sub->formatter(std::make_shared<HelpFormatter>(help));
  return sub;
}

std::span<const ExitMeaning> program_exits() {
  return kExitMeanings;
}

void add_list_and_dir(CLI::App* sub, std::string* list, std::string* dir) {
  sub->add_option("LIST", *list, "the list file (FILES.BBS form)")->required();
  sub->add_option("DIR", *dir, "the directory of the listed files")->required();
}

void add_common(CLI::App* sub, std::string* work_dir, std::string* report, bool* quiet,
                std::optional<double>* max_not_found, bool* backup) {
  sub->add_option("--work-dir", *work_dir,
                  "accepted for older scripts: where private directories of killed runs of earlier "
                  "versions are removed")
      ->type_name("DIR");
  sub->add_option("--report", *report, "write the facts of the run as JSON to FILE")
      ->type_name("FILE");
  sub->add_flag("-q,--quiet", *quiet, "no summary line and no progress line");
  // The lambda keeps a copy of the pointer, which is used when the parse reaches the option.
  // Without the option *max_not_found is untouched, so "not given" stays distinct from a given 0.
  // The ValidationError is a CLI::ParseError, so parse() reports it as a usage error like CLI11's
  // own.
  sub->add_option_function<std::string>(
         "--max-not-found",
         [max_not_found](const std::string& text) {
           double percent = 0;
           if (!parse_percent(text, &percent)) {
             throw CLI::ValidationError("--max-not-found",
                                        "\"" + text + "\" is no percentage from 0 to 100");
           }
           *max_not_found = percent;
         },
         "refuse the listing when more than PERCENT of the listed files are not found "
         "(default: only when all are; 100: never)")
      ->type_name("PERCENT");
  sub->add_flag("--backup", *backup,
                "keep the listing a run replaces as OUTPUT~ (not for -, a FIFO or a device)");
}

void add_kind_filters(CLI::App* sub, std::vector<std::string>* only,
                      std::vector<std::string>* ignore, const std::string& prefix) {
  // The delimiter splits each value and repeated options add up: `--only a,b --only c` leaves
  // three names. The names are not checked here; unknown_kind() does that after the parse.
  sub->add_option("--only", *only, prefix + "report only findings of these kinds")
      ->type_name("KIND[,KIND...]")
      ->delimiter(',');
  sub->add_option("--ignore", *ignore, prefix + "report no findings of these kinds")
      ->type_name("KIND[,KIND...]")
      ->delimiter(',');
}

std::string unknown_kind(const std::vector<std::string>& only,
                         const std::vector<std::string>& ignore) {
  // Looks through --only first, so with a wrong name in both lists the one in --only is reported.
  // Comparing the address with &only tells which option to name.
  for (const auto* names : {&only, &ignore}) {
    for (const std::string& name : *names) {
      if (!check_kind_named(name)) {
        return std::string(names == &only ? "--only" : "--ignore") + ": \"" + name +
               "\" is no kind of finding; the kinds are " + check_kind_names();
      }
    }
  }
  return {};
}

void add_date(CLI::App* sub, std::optional<DateColumn>* date) {
  sub->add_option_function<std::string>(
         "--date",
         [date](const std::string& v) {
           *date = v == "file" ? DateColumn::kFile : DateColumn::kRun;
         },
         "the date column: run (the date of the run; default) or file (each found file's own)")
      ->type_name("run|file")
      ->check(CLI::IsMember({"run", "file"}));
}

void add_encoding(CLI::App* sub, std::optional<ListEncoding>* encoding, const char* help) {
  if (help == nullptr)
    help = "the list's text: cp437 (its bytes as they stand; default) or utf-8 (turned into cp437)";
  sub->add_option_function<std::string>(
         "--encoding",
         [encoding](const std::string& v) {
           *encoding = v == "utf-8" ? ListEncoding::kUtf8 : ListEncoding::kCp437;
         },
         help)
      ->type_name("cp437|utf-8")
      ->check(CLI::IsMember({"cp437", "utf-8"}));
}

std::string empty_file_name(const CLI::App& command, const char* option, const char* shown,
                            const std::string& value) {
  // The value alone cannot tell an option left out from one given as "", since both leave it
  // empty; the count on the command line can.
  if (command.count(option) == 0 || !value.empty()) return {};
  return std::string(shown) + " needs a file name, not \"\"";
}

void say(const std::string& line) {
  // One mutex for the whole process. It orders only the lines that go through say(); usage_error()
  // and the guess in parse() write without it.
  static std::mutex lines;
  const std::lock_guard<std::mutex> lock(lines);
  platform::write_all(STDERR_FILENO, line + "\n");
}

// Takes the error as a value, so callers pass errno straight after the failed write, before
// another call can change it. A closed pipe drops the message but not the exit code.
int output_failed(int err) {
  if (err != EPIPE) say(std::string("quillet: standard output: ") + std::strerror(err));
  return platform::Exit::kEndedEarly;
}

// With the command "check" the hint reads "Run 'quillet check --help' for more."; with an empty
// one it reads "Run 'quillet --help' for more."
int usage_error(std::string_view message, std::string_view command) {
  std::string text = "quillet: ";
  text.append(message);
  text += "\nRun 'quillet ";
  if (!command.empty()) {
    text.append(command);
    text += ' ';
  }
  text += "--help' for more.\n";
  platform::write_all(STDERR_FILENO, text);
  return platform::Exit::kUsage;
}

namespace detail {

// The index returned is the position in `commands`. parse_with() uses it to choose the options
// struct and the variant alternative, so `subs` must keep the same order.
std::variant<ScreenRun, Finished, std::size_t> parse(int argc, const char* const* argv,
                                                     std::span<const Registration> commands) {
  if (argc <= 1) return ScreenRun{};
  CLI::App app("", "quillet");
  app.formatter(std::make_shared<HelpFormatter>(CommandHelp{kProgramUsage, kScreenText}));
  app.footer("\n" + exit_table(kExitMeanings));
  app.set_version_flag("--version", std::string("quillet ") + QUILLET_VERSION);
  // The minimum of 0 lets a line without a command through to the ScreenRun below; more than one
  // command is refused.
  app.require_subcommand(0, 1);
  std::vector<CLI::App*> subs;
  for (const Registration& command : commands) subs.push_back(command.add(app));
  std::vector<std::string_view> names;
  for (const CLI::App* sub : subs) names.push_back(sub->get_name());
  // Comes before app.parse(), so two bare words get this hint instead of CLI11's error. The names
  // come from the registered commands, so the list printed follows the table. The guess is only
  // printed, never run.
  if (const std::string meant = guessed_conversion(argc, argv, names); !meant.empty()) {
    std::string listed;
    for (const std::string_view name : names)
      listed += (listed.empty() ? "" : ", ") + std::string(name);
    platform::write_all(STDERR_FILENO, "quillet: " + std::string(argv[1]) + " is not a command (" +
                                           listed + ")\ndid you mean: " + meant + "\n");
    return Finished{platform::Exit::kUsage};
  }
  // The command the parse named, if any.
  const auto named = [&]() -> std::optional<std::size_t> {
    // Also used in the catch blocks, where it tells whether the parse had reached a command before
    // the exception, and so whose help or name to show.
    for (std::size_t i = 0; i < subs.size(); ++i) {
      if (subs[i]->parsed()) return i;
    }
    return std::nullopt;
  };
  // The order of the handlers matters: CallForHelp and CallForVersion derive from ParseError, so
  // the general handler placed first would turn --help into a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The help of the command that was named, else the program's.
    const CLI::App* shown = named() ? subs[*named()] : &app;
    if (!platform::write_all(STDOUT_FILENO, shown->help())) return Finished{output_failed(errno)};
    return Finished{platform::Exit::kCompleted};
  } catch (const CLI::CallForVersion&) {
    if (!platform::write_all(STDOUT_FILENO, "quillet " QUILLET_VERSION "\n"))
      return Finished{output_failed(errno)};
    return Finished{platform::Exit::kCompleted};
  } catch (const CLI::ParseError& e) {
    return Finished{usage_error(one_line(e.what()), named() ? subs[*named()]->get_name() : "")};
  }
  const std::optional<std::size_t> command = named();
  if (!command) return ScreenRun{};
  // Runs for the named command alone and only after a successful parse, so the check can rely on
  // required arguments being there.
  if (const std::string problem = commands[*command].problem(*subs[*command]); !problem.empty())
    return Finished{usage_error(problem, subs[*command]->get_name())};
  return *command;
}

}  // namespace detail

// Checks in turn the encoding, the field's width and, for a list, the name limit, and stops at the
// first problem. An empty value is accepted and also returns "", so a caller must look at
// *problem, not at the result, to see a failure.
std::string field_value(std::string_view utf8, std::string_view what, FieldKind kind,
                        std::string* problem) {
  problem->clear();
  std::string cp437;
  std::string_view rest = utf8;
  while (!rest.empty()) {
    const auto ch = platform::decode_utf8(rest);
    if (!ch) {
      *problem = std::string(what) + " is not valid UTF-8 text";
      return {};
    }
    const auto b = platform::cp437_from_unicode(ch->cp);
    if (!b) {
      *problem = std::string(what) + ": \"" + std::string(rest.substr(0, ch->length)) +
                 "\" has no code page 437 form, so it cannot be typed into the field";
      return {};
    }
    // Tests the converted byte, while the message gives the Unicode code point; the buffer has
    // room for the longest, U+10FFFF.
    if (*b < 0x20) {  // Ctrl keys edit the field; they are never typed into it
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch->cp));
      *problem =
          std::string(what) + ": the control character " + code + " cannot be typed into the field";
      return {};
    }
    cp437.push_back(static_cast<char>(*b));
    rest.remove_prefix(ch->length);
  }
  const char* const way_out =
      "; give a relative path or map a drive (QUILLET_DRIVE_X=/host/dir, then X:\\...)";
  // Each character has become one byte by now, so this counts characters and not UTF-8 bytes: 77
  // accented letters fit although they take more bytes in UTF-8.
  if (cp437.size() > kFieldWidth) {
    *problem = std::string(what) + " is " + std::to_string(cp437.size()) +
               " characters long in code page 437; the field holds " + std::to_string(kFieldWidth) +
               way_out;
    return {};
  }
  // Trailing blanks do not count towards the name limit, though they stay in the value returned
  // and count for the width above. `last` is an index: a name of 63 characters has last = 62 and
  // passes, one of 64 has last = 63 and is refused as 64 long. A value that is empty or all blanks
  // gives npos and skips the check.
  const std::size_t last = cp437.find_last_not_of(' ');
  if (kind == FieldKind::kList && last != std::string::npos && last >= kListNameLimit) {
    *problem = std::string(what) + " is " + std::to_string(last + 1) +
               " characters long; a list name is cut at " + std::to_string(kListNameLimit) +
               way_out;
    return {};
  }
  return cp437;
}

}  // namespace quillet::cli
