#include "cli/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "cli/area_guard.h"
#include "cli/check.h"
#include "platform/cp437.h"
#include "platform/exit_codes.h"
#include "platform/write_all.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "0"
#endif

namespace quillet::cli {
namespace {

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

// The help texts' lines hold at most this many characters.
constexpr std::size_t kHelpWidth = 89;

// One line of an exit table: the code and what it means for the command.
struct ExitMeaning {
  platform::Exit::Code code;
  std::string_view meaning;
};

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

constexpr ExitMeaning kCheckExitMeanings[] = {
    {platform::Exit::kCompleted, "no findings"},
    {platform::Exit::kFindings, "findings reported"},
    {platform::Exit::kListNotFound, "the list file or the directory of files was not found"},
    {platform::Exit::kEndedEarly, "the directory or the list could not be read"},
    {platform::Exit::kUsage, "a command-line usage error"},
    {platform::Exit::kSignalBase, "ended by signal N"},
};

constexpr ExitMeaning kAddExitMeanings[] = {
    {platform::Exit::kCompleted, "done, or nothing to add"},
    {platform::Exit::kStartup, "another run is using the list's directory"},
    {platform::Exit::kListNotFound, "the list or the directory was not found"},
    {platform::Exit::kEndedEarly, "the run ended early (the list as it was)"},
    {platform::Exit::kUsage, "a command-line usage error"},
    {platform::Exit::kSignalBase, "ended by signal N"},
};

constexpr char kConvertText[] =
    "Converts LIST into a listing without a screen and without reading a key. LIST and DIR are\n"
    "what the two fields of the screen would hold (DOS or Linux paths, at most 77 characters\n"
    "in code page 437; a list name at most 63), as if typed and accepted with Enter.\n";

constexpr char kConvertFooter[] =
    "\n"
    "OUTPUT is a host path: a file, a directory (then OUTPUT/FILES.LST), or - for standard\n"
    "output. A file is replaced whole when the run completes; after any early end the previous\n"
    "one is as it was. Every question the screen would ask (Retry? Continue?) is answered N:\n"
    "the message goes to standard error and the run ends.\n"
    "\n"
    "A directory of files that is not there (or on a drive without a mapping) ends the run\n"
    "with exit 3 before anything is written. A listing in which every listed file is NotFound\n"
    "(a file system not mounted) is refused with exit 4, the previous one kept; so is one with\n"
    "more than --max-not-found PERCENT of them NotFound (100: never refused). With -o - the\n"
    "rows have gone out already: exit 4 all the same.\n"
    "\n"
    "The list is read once and the listing written as it goes: no work tables, memory the same\n"
    "for any list. --work-dir (else $TMPDIR, else /tmp) holds nothing of a run any more; it is\n"
    "where private directories left by killed runs of earlier versions are removed.\n"
    "\n"
    "Unless -q, one summary line goes to standard error at the end, and on a terminal a\n"
    "progress line while a list larger than 1 MB is converted.\n"
    "\n";

constexpr char kBatchText[] =
    "Converts every file area of a TOML manifest, each as convert converts a list; one area's\n"
    "failure does not stop the others.\n";

constexpr char kBatchFooter[] =
    "\n"
    "Manifest:\n"
    "  [drives]                      # optional, for this manifest only\n"
    "  F = \"/srv/bbs\"\n"
    "  [defaults]                    # optional: date, encoding, add, ... for every area\n"
    "  encoding = \"utf-8\"\n"
    "  add = true                    # new uploads into each list first, as --add\n"
    "  [[area]]                      # one per file area\n"
    "  name = \"tools95\"              # optional, used in messages\n"
    "  list = 'f:\\kestrel\\software\\tools95\\files.bbs'\n"
    "  dir = 'f:\\kestrel\\software\\tools95\\'\n"
    "  output = \"/srv/bbs/tribbs/lists/tools95.lst\"\n"
    "  date = \"file\"                 # optional: run or file, over [defaults]\n"
    "\n"
    "--date and --encoding given here override every area's keys and [defaults].\n"
    "--add adds each area's new files to its list (as `quillet add` does) before converting\n"
    "it; an area whose add fails is not converted and counts as failed.\n"
    "Relative list, dir and output are taken against the manifest's directory. The whole\n"
    "manifest is checked before any area runs. The exit code is 0 when every area completed,\n"
    "else the highest of the areas' codes.\n"
    "\n";

constexpr char kCheckText[] =
    "Tells what the listing of LIST will show, and why, before anything is written: reads the\n"
    "list and the directory DIR as a conversion does (the same line reading, the same cut into\n"
    "name and description blocks, the same 8.3 view of the directory and the same lookup) and\n"
    "reports every line the listing will get wrong or leave out and every file it will never\n"
    "mention. Writes nothing: no work table, no listing, no temporary file.\n";

// Check's help: the paragraph that names every kind of finding, from the kinds' own table,
// then the rest.
constexpr char kCheckFindingsText[] =
    "One finding per line, PATH:LINE: kind: message (PATH: kind: message for the directory's "
    "files), then the count of every kind. Kinds: ";
constexpr char kCheckFooter[] =
    "--json gives one JSON document (UTF-8) with the findings and the counts instead.\n"
    "--only and --ignore (comma-separated kinds, also together) choose the kinds reported;\n"
    "the counts and the exit code hold only those.\n"
    "\n";

constexpr char kAddText[] =
    "Adds the new files of DIR to the list LIST: exactly those `quillet check` calls\n"
    "not-listed (regular files of the directory's 8.3 view that no line names), oldest first,\n"
    "then by name, after the last line of the list (before a final Ctrl-Z). Each file gets a\n"
    "named line and continuation lines holding the description inside its archive\n"
    "(FILE_ID.DIZ, else DESC.SDI, at the archive's top level; ZIP, 7z, RAR, LHA, CAB and tar\n"
    "archives, told by their content), at most 10 lines of it, each line one listing row of\n"
    "at most 44 characters; a file without one gets the default text.\n";

constexpr char kAddFooter[] =
    "\n"
    "The list is replaced whole (a temporary file beside it, flushed, renamed over it), with\n"
    "its permission bits and, run as root, its owner; its line ends (CR LF, or LF) are kept.\n"
    "Any early end leaves it as it was; with nothing to add it is not touched. --backup keeps\n"
    "the list it replaces as LIST~. A list without any write bit is read-only, for root too:\n"
    "the run is refused. With --encoding utf-8 the list is read as UTF-8 and the new lines\n"
    "are written in UTF-8. Files the board cannot see (no 8.3 name, a case twin) are not added;\n"
    "the summary names them, and the archives that could not be read (encrypted, corrupt,\n"
    "truncated), which get the default text.\n"
    "\n";

// `text` broken at blanks into lines of at most kHelpWidth characters, each ended by "\n".
std::string wrapped(std::string_view text) {
  std::string out;
  std::size_t line_start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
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

// "Exit codes: 0 ...; 1 ...; 128+N ended by signal N.", wrapped.
template <std::size_t N>
std::string exit_table(const ExitMeaning (&meanings)[N]) {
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

struct HelpText {
  const char* usage;  // the usage lines, the first lines of the command's help
  const char* text;   // what the command does, below them
};

const std::map<std::string, HelpText>& help_texts() {
  static const std::map<std::string, HelpText> texts = {
      {"quillet",
       {"usage: quillet [--help | --version]\n"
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
        "                       [--encoding cp437|utf-8] [--report FILE] [-q]\n",
        kScreenText}},
      {"convert",
       {"usage: quillet convert LIST DIR [-o OUTPUT] [--work-dir DIR] [--report FILE]\n"
        "                       [--max-not-found PERCENT] [--backup] [-q]\n"
        "                       [--date run|file] [--encoding cp437|utf-8]\n",
        kConvertText}},
      {"batch",
       {"usage: quillet batch MANIFEST [-j N] [--work-dir DIR] [--report FILE]\n"
        "                      [--max-not-found PERCENT] [--backup] [-q]\n"
        "                      [--date run|file] [--encoding cp437|utf-8] [--add]\n"
        "       quillet batch MANIFEST --check [-j N] [--only KIND,...] [--ignore KIND,...]\n"
        "                              [--json] [--encoding cp437|utf-8]\n",
        kBatchText}},
      {"check",
       {"usage: quillet check LIST DIR [--only KIND,...] [--ignore KIND,...] [--json]\n"
        "                     [--encoding cp437|utf-8]\n",
        kCheckText}},
      {"add",
       {"usage: quillet add LIST DIR [--dry-run] [--no-diz] [--default TEXT] [--backup]\n"
        "                   [--encoding cp437|utf-8] [--report FILE] [-q]\n",
        kAddText}},
  };
  return texts;
}

// CLI11's generated help with quillet's own usage lines first, then what the command does.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App*) const override { return {}; }
  std::string make_usage(const CLI::App* app, std::string) const override {
    const auto it = help_texts().find(app->get_name());
    if (it == help_texts().end()) return {};
    return std::string(it->second.usage) + "\n" + it->second.text;
  }
};

void add_common(CLI::App* sub, std::string* work_dir, std::string* report, bool* quiet,
                std::optional<double>* max_not_found, bool* backup) {
  sub->add_option("--work-dir", *work_dir,
                  "accepted for older scripts: where private directories of killed runs of earlier "
                  "versions are removed")
      ->type_name("DIR");
  sub->add_option("--report", *report, "write the facts of the run as JSON to FILE")
      ->type_name("FILE");
  sub->add_flag("-q,--quiet", *quiet, "no summary line and no progress line");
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

// --only and --ignore, each a comma-separated list of kinds, given once or more.
void add_kind_filters(CLI::App* sub, std::vector<std::string>* only,
                      std::vector<std::string>* ignore, const std::string& prefix) {
  sub->add_option("--only", *only, prefix + "report only findings of these kinds")
      ->type_name("KIND[,KIND...]")
      ->delimiter(',');
  sub->add_option("--ignore", *ignore, prefix + "report no findings of these kinds")
      ->type_name("KIND[,KIND...]")
      ->delimiter(',');
}

// The usage problem of the first name that is no kind of finding; "" when all are kinds.
std::string unknown_kind(const std::vector<std::string>& only,
                         const std::vector<std::string>& ignore) {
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

void add_encoding(CLI::App* sub, std::optional<ListEncoding>* encoding,
                  const std::string& help =
                      "the list's text: cp437 (its bytes as they stand; "
                      "default) or utf-8 (turned into cp437)") {
  sub->add_option_function<std::string>(
         "--encoding",
         [encoding](const std::string& v) {
           *encoding = v == "utf-8" ? ListEncoding::kUtf8 : ListEncoding::kCp437;
         },
         help)
      ->type_name("cp437|utf-8")
      ->check(CLI::IsMember({"cp437", "utf-8"}));
}

CLI::App* add_convert_command(CLI::App& app, ConvertOptions* o) {
  CLI::App* sub = app.add_subcommand("convert", "convert one list without a screen");
  sub->add_option("LIST", o->list, "the list file (FILES.BBS form)")->required();
  sub->add_option("DIR", o->dir, "the directory of the listed files")->required();
  sub->add_option("-o,--output", o->output, "the listing: a file, a directory or - (FILES.LST)")
      ->type_name("OUTPUT");
  add_common(sub, &o->work_dir, &o->report, &o->quiet, &o->max_not_found, &o->backup);
  add_date(sub, &o->choices.date);
  add_encoding(sub, &o->choices.encoding);
  sub->footer(std::string(kConvertFooter) + exit_table(kExitMeanings));
  return sub;
}

CLI::App* add_batch_command(CLI::App& app, BatchOptions* o) {
  CLI::App* sub = app.add_subcommand("batch", "convert every file area of a manifest");
  sub->add_option("MANIFEST", o->manifest, "the TOML manifest of the file areas")->required();
  sub->add_option("-j,--jobs", o->jobs,
                  "convert (with --check: check) up to N areas at once (1 to 64; default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, 64));
  add_common(sub, &o->work_dir, &o->report, &o->quiet, &o->max_not_found, &o->backup);
  add_date(sub, &o->choices.date);
  add_encoding(sub, &o->choices.encoding);
  sub->add_flag("--add", o->add,
                "add each area's new files to its list first, as `quillet add` does");
  sub->add_flag("--check", o->check, "check every area as `quillet check` does; convert none");
  sub->add_flag("--json", o->json, "with --check: the report as one JSON document");
  add_kind_filters(sub, &o->only, &o->ignore, "with --check: ");
  sub->footer(std::string(kBatchFooter) +
              "With --check every area is checked instead (with -j N, up to N at once; the report\n"
              "stays in the manifest's order), a total line ends the report, and the exit code\n"
              "is the highest of the areas' check codes (see `quillet check --help`).\n\n" +
              exit_table(kExitMeanings));
  return sub;
}

CLI::App* add_check_command(CLI::App& app, CheckOptions* o) {
  CLI::App* sub = app.add_subcommand("check", "tell what the listing will show, writing nothing");
  sub->add_option("LIST", o->list, "the list file (FILES.BBS form)")->required();
  sub->add_option("DIR", o->dir, "the directory of the listed files")->required();
  sub->add_flag("--json", o->json, "the report as one JSON document");
  add_kind_filters(sub, &o->only, &o->ignore, "");
  add_encoding(sub, &o->encoding);
  sub->footer("\n" + wrapped(kCheckFindingsText + check_kind_names() + ".") + kCheckFooter +
              exit_table(kCheckExitMeanings));
  return sub;
}

CLI::App* add_add_command(CLI::App& app, AddOptions* o) {
  CLI::App* sub = app.add_subcommand("add", "add the directory's unlisted files to the list");
  sub->add_option("LIST", o->list, "the list file (FILES.BBS form)")->required();
  sub->add_option("DIR", o->dir, "the directory of the listed files")->required();
  sub->add_flag("--dry-run", o->dry_run, "print the lines that would be added; write nothing");
  sub->add_flag("--no-diz", o->no_diz, "the default text for every file; read no archive");
  sub->add_option("--default", o->default_text,
                  "the description of a file without one (No description available)")
      ->type_name("TEXT");
  sub->add_flag("--backup", o->backup, "keep the list it replaces as LIST~");
  add_encoding(sub, &o->encoding,
               "the list's text: cp437 (default) or utf-8, in which the new lines are written "
               "too");
  sub->add_option("--report", o->report, "write the facts of the run as JSON to FILE")
      ->type_name("FILE");
  sub->add_flag("-q,--quiet", o->quiet, "no summary line");
  sub->footer(kAddFooter + exit_table(kAddExitMeanings));
  return sub;
}

// The first line of a CLI11 message, without CLI11's own prefixes.
std::string one_line(std::string text) {
  if (const auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

// A word as the shell takes it back: quoted when it holds anything but the plain characters of
// paths and options.
std::string shell_word(std::string_view word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./:=,+@%-") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `quillet LIST DIR`, the command line a sysop guesses first: no command, two words that are no
// options. Returns the conversion it most likely meant, or "".
std::string guessed_conversion(int argc, const char* const* argv,
                               std::initializer_list<std::string_view> commands) {
  if (argc < 3) return {};
  const std::string_view first = argv[1];
  if (first.empty() || first.front() == '-') return {};
  for (const std::string_view command : commands) {
    if (first == command) return {};
  }
  int words = 0;
  std::string meant = "quillet convert";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.empty() && arg.front() != '-') ++words;
    meant += ' ' + shell_word(arg);
  }
  return words == 2 ? meant : std::string();
}

}  // namespace

void say(const std::string& line) {
  static std::mutex lines;
  const std::lock_guard<std::mutex> lock(lines);
  platform::write_all(STDERR_FILENO, line + "\n");
}

int output_failed(int err) {
  if (err != EPIPE) say(std::string("quillet: standard output: ") + std::strerror(err));
  return platform::Exit::kEndedEarly;
}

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

Command parse_command_line(int argc, const char* const* argv) {
  if (argc <= 1) return ScreenRun{};
  if (const std::string meant = guessed_conversion(argc, argv, {"convert", "batch", "check"});
      !meant.empty()) {
    platform::write_all(STDERR_FILENO, "quillet: " + std::string(argv[1]) +
                                           " is not a command (convert, batch, check)\n"
                                           "did you mean: " +
                                           meant + "\n");
    return Finished{platform::Exit::kUsage};
  }
  CLI::App app("", "quillet");
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer("\n" + exit_table(kExitMeanings));
  app.set_version_flag("--version", std::string("quillet ") + QUILLET_VERSION);
  app.require_subcommand(0, 1);
  ConvertOptions convert;
  BatchOptions batch;
  CLI::App* convert_command = add_convert_command(app, &convert);
  CLI::App* batch_command = add_batch_command(app, &batch);
  CheckOptions check;
  CLI::App* check_command = add_check_command(app, &check);
  AddOptions add;
  CLI::App* add_command = add_add_command(app, &add);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The help of the command that was named, else the program's.
    const CLI::App* shown = &app;
    for (const CLI::App* sub : {convert_command, batch_command, check_command, add_command}) {
      if (sub->parsed()) shown = sub;
    }
    if (!platform::write_all(STDOUT_FILENO, shown->help())) return Finished{output_failed(errno)};
    return Finished{platform::Exit::kCompleted};
  } catch (const CLI::CallForVersion&) {
    if (!platform::write_all(STDOUT_FILENO, "quillet " QUILLET_VERSION "\n"))
      return Finished{output_failed(errno)};
    return Finished{platform::Exit::kCompleted};
  } catch (const CLI::ParseError& e) {
    std::string command;
    for (const CLI::App* sub : {convert_command, batch_command, check_command, add_command}) {
      if (sub->parsed()) command = sub->get_name();
    }
    return Finished{usage_error(one_line(e.what()), command)};
  }
  // An empty name names no file: never the current directory, never "no report".
  for (const auto& [sub, name, shown, value] :
       {std::tuple{convert_command, "--report", "--report", &convert.report},
        std::tuple{convert_command, "--output", "-o", &convert.output},
        std::tuple{batch_command, "--report", "--report", &batch.report}}) {
    if (sub->parsed() && sub->count(name) > 0 && value->empty()) {
      return Finished{
          usage_error(std::string(shown) + " needs a file name, not \"\"", sub->get_name())};
    }
  }
  if (convert_command->parsed()) return convert;
  if (batch_command->parsed()) {
    for (const char* option : {"--json", "--only", "--ignore"}) {
      if (!batch.check && batch_command->count(option) > 0) {
        return Finished{usage_error(std::string(option) + " needs --check", "batch")};
      }
    }
    if (const std::string problem = unknown_kind(batch.only, batch.ignore); !problem.empty()) {
      return Finished{usage_error(problem, "batch")};
    }
    for (const char* option :
         {"--work-dir", "--report", "--quiet", "--max-not-found", "--backup", "--date", "--add"}) {
      if (batch.check && batch_command->count(option) > 0) {
        return Finished{usage_error(
            std::string("--check converts nothing, so it takes no ") + option, "batch")};
      }
    }
    return batch;
  }
  if (check_command->parsed()) {
    if (const std::string problem = unknown_kind(check.only, check.ignore); !problem.empty()) {
      return Finished{usage_error(problem, "check")};
    }
    return check;
  }
  if (add_command->parsed()) return add;
  return ScreenRun{};
}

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
  if (cp437.size() > kFieldWidth) {
    *problem = std::string(what) + " is " + std::to_string(cp437.size()) +
               " characters long in code page 437; the field holds " + std::to_string(kFieldWidth) +
               way_out;
    return {};
  }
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
