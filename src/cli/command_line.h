// The command line: `quillet` alone runs the screen; `quillet convert` and `quillet batch` run
// conversions without a screen or keys, for scripts and cron jobs; `quillet check` (and
// `quillet batch --check`) tells what a conversion's listing will show, writing nothing;
// `quillet add` puts an area's new uploads into its list.
//
// Parsing is CLI11's. Each command lives in a file of its own, which holds
//   1. its options struct (what its arguments hold once parsed), in its header,
//   2. one CommandEntry of them: how it registers its arguments, help text and exit table, what
//      it refuses that CLI11 does not check, and its run,
// and main.cpp's table of those entries is the one list of commands: the parse registers each
// and its result has one alternative per entry, which main runs. What the commands' options
// and help share (the common options, the help layout, the exit table) is declared here.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "platform/exit_codes.h"

namespace CLI {
class App;
}  // namespace CLI

namespace quillet::cli {

// Width of the two input fields, and the longest list name the name rule does not cut.
inline constexpr std::size_t kFieldWidth = 77;
inline constexpr std::size_t kListNameLimit = 63;

// No arguments: the screen, or keys from a pipe.
struct ScreenRun {};

// The command line has been answered already (help, version or a usage error, each printed):
// the process ends with this code.
struct Finished {
  int exit_code = platform::Exit::kCompleted;
};

// What the date column of a listed file's first row shows: the date of the run (as the screen
// writes it), or the file's own modification date.
enum class DateColumn { kRun, kFile };
// How the list's bytes are read: as code page 437, as they stand (as the screen reads them), or
// as UTF-8 text turned into code page 437 before anything else.
enum class ListEncoding { kCp437, kUtf8 };

// The listing options a command line, a manifest area and the manifest's [defaults] may give;
// an option left out is std::nullopt, so the next of them decides (then the default).
struct ListingChoices {
  std::optional<DateColumn> date;
  std::optional<ListEncoding> encoding;
};

// One command: how the parse registers it and what main runs once the parse has named it.
// Each command's file defines its own; the constructor takes every part, so none is forgotten.
template <typename Options>
struct CommandEntry {
  using OptionsType = Options;
  // Adds the command to the program's parser (add_command() below), its arguments bound to *o.
  using Add = CLI::App* (*)(CLI::App& program, Options* o);
  // Once the parse has named the command: what it refuses that CLI11 cannot say (an option
  // that needs another, a file name given as ""), as a usage problem; "" when nothing.
  using Problem = std::string (*)(const CLI::App& command, const Options& o);
  using Run = int (*)(const Options& o);

  constexpr CommandEntry(Add add_to, Problem problem_of, Run run_it)
      : add(add_to), problem(problem_of), run(run_it) {}
  Add add;
  Problem problem;
  Run run;
};

// What a command line asks for: the screen, an answer given already, or the options of one
// command of `Entries`, in their order.
template <typename... Entries>
using CommandLine = std::variant<ScreenRun, Finished, typename Entries::OptionsType...>;

namespace detail {

// A command as the parse sees it, its options' type put aside.
struct Registration {
  std::function<CLI::App*(CLI::App&)> add;
  std::function<std::string(const CLI::App&)> problem;
};

// The parse of argv with `commands` registered: the screen, an answer given already (help,
// version or a usage error, each printed), or the index of the command it named.
std::variant<ScreenRun, Finished, std::size_t> parse(int argc, const char* const* argv,
                                                     std::span<const Registration> commands);

template <typename... Entries, std::size_t... I>
CommandLine<Entries...> parse_with(int argc, const char* const* argv,
                                   const std::tuple<const Entries*...>& commands,
                                   std::index_sequence<I...>) {
  std::tuple<typename Entries::OptionsType...> options;
  const Registration registrations[] = {
      {[&](CLI::App& program) {
         return std::get<I>(commands)->add(program, &std::get<I>(options));
       },
       [&](const CLI::App& command) {
         return std::get<I>(commands)->problem(command, std::get<I>(options));
       }}...};
  const auto parsed = parse(argc, argv, registrations);
  if (const auto* finished = std::get_if<Finished>(&parsed)) return *finished;
  CommandLine<Entries...> line;  // ScreenRun
  if (const auto* named = std::get_if<std::size_t>(&parsed)) {
    ((*named == I ? void(line.template emplace<I + 2>(std::move(std::get<I>(options)))) : void()),
     ...);
  }
  return line;
}

template <typename Screen, typename... Entries, std::size_t... I>
int run_with(const CommandLine<Entries...>& line, Screen run_screen,
             const std::tuple<const Entries*...>& commands, std::index_sequence<I...>) {
  if (std::holds_alternative<ScreenRun>(line)) return run_screen();
  if (const auto* finished = std::get_if<Finished>(&line)) return finished->exit_code;
  int code = platform::Exit::kUsage;
  ((line.index() == I + 2 ? void(code = std::get<I>(commands)->run(std::get<I + 2>(line)))
                          : void()),
   ...);
  return code;
}

}  // namespace detail

// Parses argv with every command of the table registered. Help and version are printed on
// standard output; a usage error is one line on standard error and a hint to --help, and
// gives Finished{platform::Exit::kUsage}.
template <typename... Entries>
CommandLine<Entries...> parse_command_line(int argc, const char* const* argv,
                                           const std::tuple<const Entries*...>& commands) {
  return detail::parse_with(argc, argv, commands, std::index_sequence_for<Entries...>{});
}

// Runs what the command line asked for: `run_screen()`, the code of an answer given already,
// or the run of the command named; returns the exit code.
template <typename Screen, typename... Entries>
int run_command_line(const CommandLine<Entries...>& line, Screen run_screen,
                     const std::tuple<const Entries*...>& commands) {
  return detail::run_with(line, run_screen, commands, std::index_sequence_for<Entries...>{});
}

// What the commands' registrations share.

// A command's own help: its usage lines, then what it does (both ending in a newline).
struct CommandHelp {
  const char* usage;
  const char* text;
};

// Adds the subcommand `name` (`summary` is its line in `quillet --help`), its help laid out
// as every command's is: the usage lines and text, then CLI11's list of the arguments, then
// the footer the command sets.
CLI::App* add_command(CLI::App& program, const char* name, const char* summary,
                      const CommandHelp& help);

// One line of an exit table: the code and what it means for the command.
struct ExitMeaning {
  platform::Exit::Code code;
  std::string_view meaning;
};

// The codes every mode shares: the table of `quillet --help`, `convert` and `batch`.
std::span<const ExitMeaning> program_exits();

// "Exit codes: 0 ...; 1 ...; 128+N ended by signal N.", wrapped.
std::string exit_table(std::span<const ExitMeaning> meanings);

// `text` broken at blanks into the help's lines (at most 89 characters), each ended by "\n".
std::string wrapped(std::string_view text);

// LIST and DIR, the two fields of the screen, required.
void add_list_and_dir(CLI::App* sub, std::string* list, std::string* dir);
// The options of a conversion that convert and batch share.
void add_common(CLI::App* sub, std::string* work_dir, std::string* report, bool* quiet,
                std::optional<double>* max_not_found, bool* backup);
void add_date(CLI::App* sub, std::optional<DateColumn>* date);
// --encoding, with the list's help line unless `help` is given.
void add_encoding(CLI::App* sub, std::optional<ListEncoding>* encoding, const char* help = nullptr);
// --only and --ignore, each a comma-separated list of kinds of finding, given once or more;
// `prefix` leads their help lines.
void add_kind_filters(CLI::App* sub, std::vector<std::string>* only,
                      std::vector<std::string>* ignore, const std::string& prefix);

// The usage problem of the first name of `only` or `ignore` that is no kind of finding; ""
// when all are kinds.
std::string unknown_kind(const std::vector<std::string>& only,
                         const std::vector<std::string>& ignore);

// The usage problem of an option given as "" (`option` as the command line names it, `shown`
// as the message does): an empty name names no file, never the current directory and never
// "no report". "" when it was not given or names something.
std::string empty_file_name(const CLI::App& command, const char* option, const char* shown,
                            const std::string& value);

// Which field a value goes into: the list (its name also passes the 63-character name rule)
// or the directory of files.
enum class FieldKind { kList, kDirectory };

// A command-line or manifest value as the field holds it: UTF-8 turned into code page 437 the
// way typed keys are. Returns "" in *problem on success; otherwise the reason, naming `what`
// (for example "LIST") and the limit, and suggesting the way out. Never cuts a value.
std::string field_value(std::string_view utf8, std::string_view what, FieldKind kind,
                        std::string* problem);

// One line on standard error (the newline is added), whole even when several threads of a
// batch say lines at once.
void say(const std::string& line);

// A write to standard output failed with `err`: one line on standard error, except when the
// reader closed the pipe (EPIPE, `| head`), which ends the run silently as it ends a filter.
// Returns platform::Exit::kEndedEarly.
int output_failed(int err);

// The usage error of `message` on standard error, with the hint line; returns
// platform::Exit::kUsage.
int usage_error(std::string_view message, std::string_view command = "");

}  // namespace quillet::cli
