#include "cli/check.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/app.h"
#include "app/list_line.h"
#include "cli/area_guard.h"
#include "cli/command_line.h"
#include "cli/host_names.h"
#include "cli/listed_names.h"
#include "listing/listing.h"
#include "lookup/lookup.h"
#include "platform/byte_words.h"
#include "platform/cp437.h"
#include "platform/dir_index.h"
#include "platform/dos_case.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/exit_codes.h"
#include "platform/host_files.h"
#include "platform/utf8_list_files.h"
#include "platform/wildcard.h"
#include "tables/file_name.h"
#include "tables/line_reader.h"
#include "values/functions.h"

namespace quillet::cli {
namespace {

using tables::LineEnd;

constexpr std::uint8_t kAllAttributes = 0x3F;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// In the order of CheckKind.
constexpr std::string_view kKindNames[] = {
    "not-found",     "directory",           "not-listed", "invisible", "duplicate",
    "left-out",      "orphan-continuation", "cut",        "lost-text", "long-name",
    "not-looked-up", "line-ends",           "encoding",   "control",
};
static_assert(std::size(kKindNames) == kCheckKindCount, "a name for every kind of finding");

// A value as its input field holds it: what the command line or a manifest gives fills the
// field as typed text does, trailing blanks included, so names complete as in a conversion.
std::string padded(std::string_view text) {
  std::string s(text);
  if (s.size() < kFieldWidth) s.resize(kFieldWidth, ' ');
  return s;
}

std::string utf8(std::string_view cp437) {
  return platform::cp437_to_utf8(cp437);
}

bool blank(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

// Neither a blank nor a tab: a character a reader of the listing would miss.
bool visible(char c) {
  return c != ' ' && c != '\t';
}

// The first column (from 0) at or after `from` holding a visible character, or npos.
std::size_t first_visible(std::string_view alles, std::size_t from) {
  for (std::size_t i = from; i < alles.size(); ++i) {
    if (visible(alles[i])) return i;
  }
  return std::string_view::npos;
}

// A name or text of the list for a message: UTF-8, with a tab written as "\t" (its code page
// 437 glyph would hide it).
bool printable_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::string shown(std::string_view cp437) {
  // Printable ASCII is the same in both; most names are nothing else.
  if (printable_ascii(cp437)) return std::string(cp437);
  std::string out;
  for (std::size_t tab; (tab = cp437.find('\t')) != std::string_view::npos;) {
    out += utf8(cp437.substr(0, tab)) + "\\t";
    cp437.remove_prefix(tab + 1);
  }
  return out + utf8(cp437);
}

std::string quoted(std::string_view cp437) {
  return "\"" + shown(cp437) + "\"";
}

// Why no DOS file can have the listed (plain) name, or "" when one could. Wildcards are
// patterns rather than names and are left to the lookup.
std::string no_dos_name(std::string_view datei) {
  if (platform::has_wildcards(datei)) return "";
  const std::size_t dot = datei.find('.');
  const std::string_view base = datei.substr(0, dot);
  if (base.empty()) return "it has nothing before the dot";
  if (base.size() > 8) return "it has more than 8 characters before the dot";
  if (dot != std::string_view::npos) {
    const std::string_view ext = datei.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return "it holds a second dot";
    if (ext.size() > 3) return "it has more than 3 characters after the dot";
  }
  for (std::size_t i = 0; i < datei.size(); ++i) {
    if (i == dot) continue;
    if (!platform::valid_83_char(static_cast<unsigned char>(platform::dos_upper(datei[i])))) {
      return "it holds " + quoted(datei.substr(i, 1)) + ", which DOS does not allow in a name";
    }
  }
  return "";
}

// A block as the listing shows it, leading blanks included (trailing ones are padding).
std::string shown_block(std::string_view block) {
  const std::size_t last = block.find_last_not_of(' ');
  return quoted(block.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

// Line numbers and counts, written into findings by the million.
void append_number(std::string* out, std::int64_t n) {
  char digits[20];
  char* const end = digits + sizeof digits;
  char* p = end;
  std::uint64_t u = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) *--p = '-';
  out->append(p, static_cast<std::size_t>(end - p));
}

void append_piece(std::string* out, std::string_view text) {
  out->append(text);
}
void append_piece(std::string* out, std::int64_t n) {
  append_number(out, n);
}

std::string plural(std::int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string_view form_name(LineEnd end) {
  switch (end) {
    case LineEnd::kCrLf:
      return "CR LF";
    case LineEnd::kCr:
      return "CR";
    case LineEnd::kLf:
      return "LF";
    default:
      return "";
  }
}

bool is_form(LineEnd end) {
  return end == LineEnd::kCrLf || end == LineEnd::kCr || end == LineEnd::kLf;
}

// The host's reason for a failed call, when the host gave one (errno cleared before the call),
// else the DOS code's.
std::string host_reason(int code) {
  return errno != 0 ? std::strerror(errno) : dos_reason(code);
}

// The first characters of a description block, for a message.
std::string opening_of(std::string_view block) {
  constexpr std::size_t kShown = 20;
  block = values::trim_view(block);
  const std::size_t start = std::min(block.find_first_not_of(' '), block.size());
  block.remove_prefix(start);
  if (block.size() <= kShown) return quoted(block);
  return quoted(values::trim_view(block.substr(0, kShown))) + "...";
}

// Whether a byte of `s` lies above 0x7F, and whether one is a control character (below 0x20,
// or 0x7F). Every line of a list is asked, and few hold either, so the bytes are taken eight
// at a time.
using platform::kHighBits;
using platform::word_at;

// The bytes of `s`, at least eight, as words given to `f`: the last word overlaps the one
// before it instead of ending in single bytes.
template <typename F>
void for_each_word(std::string_view s, F f) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) f(word_at(s, i));
  if (i < s.size()) f(word_at(s, s.size() - 8));
}

bool any_high_byte(std::string_view s) {
  if (s.size() < 8) {
    return std::any_of(s.begin(), s.end(), [](char c) { return (c & 0x80) != 0; });
  }
  std::uint64_t all = 0;
  for_each_word(s, [&all](std::uint64_t w) { all |= w; });
  return (all & kHighBits) != 0;
}

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

bool any_control(std::string_view s) {
  if (s.size() < 8) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return is_control(static_cast<unsigned char>(c)); });
  }
  std::uint64_t found = 0;
  for_each_word(s, [&found](std::uint64_t w) {
    found |= platform::bytes_below(w, 0x20) | platform::bytes_equal(w, 0x7F);
  });
  return found != 0;
}

// Where the description blocks the listing shows end in `text`, the characters of a line that
// gives `rows` rows.
std::size_t shown_end(std::string_view text, int rows) {
  return std::min(text.size(),
                  static_cast<std::size_t>(app::block_start(rows) - 1 + app::kBlockWidth));
}

// Whether the description blocks the listing shows hold a control character.
bool control_in_shown(std::string_view text, int rows) {
  if (rows == 0) return false;
  const std::size_t start = static_cast<std::size_t>(app::block_start(1) - 1);
  const std::size_t end = shown_end(text, rows);
  return end > start && any_control(text.substr(start, end - start));
}

// UTF-8 sequences of two bytes or more in the description blocks the listing shows (the first
// `rows` of them), and how many of them a block boundary cuts in two. A line counts as UTF-8
// only when every byte above 0x7F in it belongs to a valid sequence: code page 437 box drawing
// ("\xC9\xCD\xCD\xBB") holds byte pairs that happen to be valid UTF-8 among bytes that are not.
struct Utf8Count {
  int sequences = 0;
  int split = 0;
};
Utf8Count utf8_in_description(std::string_view alles, int rows) {
  for (std::size_t i = 0; i < alles.size();) {
    if (static_cast<unsigned char>(alles[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto c = platform::decode_utf8(alles.substr(i));
    if (!c) return {};
    i += c->length;
  }
  Utf8Count count;
  if (rows == 0) return count;
  const std::size_t first = static_cast<std::size_t>(app::block_start(1) - 1);
  const std::size_t end = shown_end(alles, rows);
  for (std::size_t i = first; i < end;) {
    if (static_cast<unsigned char>(alles[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto c = platform::decode_utf8(alles.substr(i));
    ++count.sequences;
    const int from = static_cast<int>(i) + 1;  // columns counted from 1
    const int to = from + static_cast<int>(c->length) - 1;
    for (int n = 2; n <= app::kDescriptionBlocks; ++n) {
      if (from < app::block_start(n) && app::block_start(n) <= to) {
        ++count.split;
        break;
      }
    }
    i += c->length;
  }
  return count;
}

// The directory's 8.3 view as its search holds it (the index the lookup of every list line
// uses), and what the check learns of each entry: whether the search gave it as a file (not a
// directory), whether some line's lookup found it, and which lines list it by its DOS name.
// Kept by entry number, so memory follows the directory, not the list, and a name the lookup
// just found costs no second table of names.
class ViewEntries {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  void take(std::shared_ptr<const platform::DirIndex> index) {
    index_ = std::move(index);
    entries_.assign(index_->number_limit(), Entry{});
  }
  const platform::DirIndex* index() const { return index_.get(); }
  // How many entries the view holds; the one at `place` in the order of names is numbered
  // number_in_order(place).
  std::size_t size() const { return index_ ? index_->size() : 0; }
  std::size_t number_in_order(std::size_t place) const { return index_->number_in_order(place); }

  // The entry whose DOS name is `dos_name` exactly as the search gives names (upper case, a
  // "." only before an extension), or kNone: "FOO." and "FOO" find the same file, but only
  // the second is its name. `as_given`: the name is one the search gave, so it is such a name.
  std::size_t entry_named(std::string_view dos_name, bool as_given = false) const {
    platform::FcbName key;
    if (!index_ || !platform::to_fcb(dos_name, &key)) return kNone;
    const platform::DirIndex::Entry* e = index_->find(key);
    if (e == nullptr || (!as_given && platform::fcb_to_name(e->key) != dos_name)) return kNone;
    return index_->number_of(*e);
  }
  // The entry the record of a search that succeeded holds, when that search was one of this
  // view (the record tells its entry without a probe), else kNone.
  std::size_t entry_found(const platform::FindRecord& rec) const {
    if (rec.state && rec.state->index == index_ && rec.state->entry < entries_.size()) {
      return rec.state->entry;
    }
    return kNone;
  }
  std::string dos_name(std::size_t i) const { return platform::fcb_to_name(index_->entry(i).key); }
  const char* host_name(std::size_t i) const { return index_->host_name(index_->entry(i)); }

  // Asks for the entry to be fetched: it is read a little later, after work that does not need it.
  void prefetch(std::size_t i) const { __builtin_prefetch(&entries_[i], 1); }
  void mark_file(std::size_t i) { entries_[i].file = 1; }
  void mark_found(std::size_t i) { entries_[i].found = 1; }
  bool file(std::size_t i) const { return entries_[i].file; }
  bool found(std::size_t i) const { return entries_[i].found; }

  // Records that `line` lists the entry by its DOS name and tells, as ListedNames::add does,
  // how often it has been listed until now. False, recording nothing, for a name first listed
  // past the last line an entry keeps: the caller keeps that name in a ListedNames instead,
  // and so every later line of it too.
  bool list(std::size_t i, std::int64_t line, ListedNames::Seen* seen) {
    Entry& e = entries_[i];
    if (e.times == 0) {
      if (line > kLastLine) return false;
      e.first_line = static_cast<std::uint32_t>(line);
    }
    if (e.times < kMostTimes) ++e.times;
    *seen = {e.first_line, e.times};
    return true;
  }

 private:
  // Eight bytes an entry: the lookup of nearly every line of a list touches one of them, at
  // random, so the fewer cache lines they take the better.
  static constexpr std::uint32_t kMostTimes = (1u << 31) - 1;  // as ListedNames stops
  static constexpr std::int64_t kLastLine = (std::int64_t{1} << 31) - 1;
  struct Entry {
    std::uint32_t first_line : 31 = 0;
    std::uint32_t file : 1 = 0;
    std::uint32_t times : 31 = 0;  // lines listing it so far
    std::uint32_t found : 1 = 0;
  };
  static_assert(sizeof(Entry) == 8);

  std::shared_ptr<const platform::DirIndex> index_;
  std::vector<Entry> entries_;
};

class Checker {
 public:
  Checker(const CheckArea& area, const CheckIo& io, CheckSink& sink, CheckResult* result)
      : area_(area),
        io_(io),
        sink_(sink),
        result_(*result),
        pfad_(padded(area.dir)),
        search_(io.files),
        model_(io.files, pfad_, platform::CalendarDate{}) {
    model_.set_options({.list_from_utf8 = area.list_from_utf8, .date_from_files = false});
  }

  void run() {
    const std::string list = padded(area_.list);
    // The existence test of the procedure decides "not found", as for a conversion.
    const std::string completed = tables::complete_file_name(list, "").name;
    if (platform::resolve_file(io_.dir_fd, io_.drives, completed, false, &list_host_) !=
        platform::kOk) {
      list_host_ = utf8(values::trim_view(area_.list));  // no host file: named as given
    }
    // A name in the current directory resolves to "./NAME"; the sysop wrote NAME, and an
    // editor finds it as well.
    if (list_host_.rfind("./", 0) == 0 && utf8(values::trim_view(area_.list)).rfind("./", 0) != 0) {
      list_host_.erase(0, 2);
    }
    if (!area_.base_dir.empty() && !list_host_.empty() && list_host_.front() != '/') {
      list_host_ = (std::filesystem::path(area_.base_dir) / list_host_).lexically_normal();
    }
    result_.list_path = list_host_;
    sink_.begin(list_host_);
    if (!search_.FILE(values::Value::character(list))) {
      fail(kCheckListNotFound,
           list_not_found_message(list_host_, area_.list, io_.dir_fd, area_.base_dir, io_.drives));
      return;
    }
    // The directory as the lookup of every list line takes it.
    dir_part_ = app::search_text(values::trim_view(pfad_), "");
    dir_shown_ = utf8(values::trim_view(pfad_));
    // A directory that is not there is "not found", as for a conversion, which refuses it.
    if (std::string missing =
            missing_files_directory(pfad_, io_.dir_fd, io_.drives, area_.base_dir);
        !missing.empty()) {
      fail(kCheckDirectoryNotFound, std::move(missing));
      result_.directory_not_found = true;
      return;
    }
    area_files_ = files_of_area();
    if (int rc = read_view(); rc != platform::kOk) {
      fail(kCheckUnreadable,
           dir_shown_ + ": the directory cannot be read (" + dos_reason(rc) + ")");
      return;
    }
    // The list is opened as the import opens it: for reading only, sharing allowed.
    if (area_.list_from_utf8) utf8_files_.emplace(io_.files, true);
    platform::Handle h = -1;
    errno = 0;
    if (int rc =
            list_files().open(completed, platform::Access::kRead, platform::Share::kDenyNone, &h);
        rc != platform::kOk) {
      fail(kCheckUnreadable, "cannot read " + list_host_ + ": " + host_reason(rc));
      return;
    }
    errno = 0;
    if (int rc = read_lines(h); rc != platform::kOk) {
      fail(kCheckUnreadable, "cannot read " + list_host_ + ": " + host_reason(rc));
      return;
    }
    // The duplicate finding is done with the last line: its names go before the directory may
    // be read again, so the two never take memory at the same time.
    listed_ = ListedNames();
    not_listed();
    invisible();
  }

 private:
  // The list is read through these; every other file through io_.files.
  platform::FileSystem& list_files() {
    return utf8_files_ ? static_cast<platform::FileSystem&>(*utf8_files_) : io_.files;
  }

  void fail(int status, std::string error) {
    result_.status = status;
    result_.error = std::move(error);
  }

  // Findings are made in their order: line by line, each line's in the order of the kinds.
  // One finding is handed on at a time, its message put together from `pieces` (texts and
  // numbers) in the finding's own string, which keeps its room for the next one: a long list
  // gives a finding for most of its lines.
  template <typename... Pieces>
  void add(std::int64_t line, CheckKind kind, std::string_view name, const Pieces&... pieces) {
    ++result_.counts[static_cast<std::size_t>(kind)];
    finding_.line = line;
    finding_.kind = kind;
    finding_.name.assign(name);
    finding_.message.clear();
    (append_piece(&finding_.message, pieces), ...);
    sink_.finding(finding_);
  }

  // The directory's 8.3 view, as its search gives it. Every entry is looked at here, in the
  // view's order, before the list is read: the lookups of the lines then find each file as
  // this look saw it, and looking in the view's order is quicker than in the list's.
  int read_view() {
    platform::FindRecord rec;
    const std::string pattern = dir_part_ + "*.*";
    int rc = io_.files.find_first(pattern, kAllAttributes, &rec);
    if (rc == platform::kOk) {
      if (rec.state && rec.state->index) {
        view_.take(rec.state->index);
      } else {
        // A file table that hands on no search state: the view as read from the host.
        std::string host_dir;
        std::unique_ptr<platform::DirIndex> index;
        if (int read =
                platform::read_directory_view(io_.dir_fd, io_.drives, dir_part_, &host_dir, &index);
            read != platform::kOk) {
          return read;
        }
        view_.take(std::move(index));
      }
    }
    while (rc == platform::kOk) {
      if ((rec.attr & platform::kAttrDirectory) == 0) {
        std::size_t e = view_.entry_found(rec);
        if (e == ViewEntries::kNone) e = view_.entry_named(rec.name);
        if (e != ViewEntries::kNone) view_.mark_file(e);
      }
      rc = io_.files.find_next(&rec);
    }
    return rc == platform::kNoMoreFiles || rc == platform::kFileNotFound ? platform::kOk : rc;
  }

  // What a line's end tells beyond the line itself.
  struct LineEnds {
    std::optional<LineEnd> other_form;  // the first line end of a form other than line 1's
    bool early_end = false;             // a 0x1A in this line ends the data before the file
  };

  static std::string early_end_message() {
    return "a 0x1A byte here ends the data: nothing after it reaches the listing (remove the "
           "0x1A)";
  }

  // The lines of the list, each checked; the DOS code of a read that failed, else 0.
  int read_lines(platform::Handle h) {
    tables::LineReader reader(list_files(), io_.termination, h, app::kListLineWidth + 1);
    std::int64_t line = 0;
    bool early_end_reported = false;
    while (reader.read_line()) {
      ++line;
      LineEnds ends;
      const LineEnd end = reader.line_end();  // reads ahead at most; the record stays
      if (is_form(end)) {
        if (!first_form_) {
          first_form_ = end;
        } else if (end != *first_form_ && !form_reported_) {
          form_reported_ = true;
          ends.other_form = end;
        }
      }
      if (end == LineEnd::kEndOfData && reader.text_after_end()) {
        ends.early_end = early_end_reported = true;
      }
      const std::size_t replaced =
          utf8_files_ ? utf8_files_->take_replaced_before(h, reader.bytes_through_line()) : 0;
      // A cut that drops only blanks and tabs loses nothing a reader would see.
      const std::size_t cut_length =
          reader.dropped_visible() > 0 ? reader.line_length() : std::size_t{0};
      const std::string_view alles = std::string_view(reader.record()).substr(1);
      // Past the characters of the line the record holds only the blanks that pad it.
      const std::string_view text = alles.substr(0, std::min(reader.line_length(), alles.size()));
      check_line(line, alles, text, cut_length, ends, replaced);
    }
    // A list that cannot be read to its end is no list a conversion would finish with.
    if (reader.failure() != platform::kOk) return reader.failure();
    // A 0x1A at the start of a line ends the data before that line.
    if (!early_end_reported && reader.line_end() == LineEnd::kEndOfData &&
        reader.text_after_end()) {
      add(line + 1, CheckKind::kLineEnds, "", early_end_message());
    }
    return platform::kOk;
  }

  void check_line(std::int64_t line, std::string_view alles, std::string_view text,
                  std::size_t length, const LineEnds& ends, std::size_t replaced) {
    const std::string_view name12 = app::listed_name(alles);
    const std::string_view datei = values::trim_view(name12);
    const std::string_view block1 = app::description_block(alles, 1);
    const bool has_name = !datei.empty();
    const bool listed = !blank(block1);
    // The name as findings give it, made once for a line that needs it.
    bool name_made = false;
    const auto name = [&]() -> const std::string& {
      if (!name_made) {
        if (printable_ascii(datei)) {
          shown_name_.assign(datei);  // in the room the last line's name left
        } else {
          shown_name_ = shown(datei);
        }
        name_made = true;
      }
      return shown_name_;
    };
    // A UTF-8 byte order mark before the first name: code page 437 shows it as three
    // characters of the name.
    const bool byte_order_mark =
        line == 1 && !area_.list_from_utf8 && alles.starts_with(kByteOrderMark);

    // The lookup of the procedure, line by line as it makes it.
    // The lookup is the listing model's, as convert makes it.
    const listing::ListedLine& l = model_.next(alles);
    const bool plain = l.lookup != listing::Lookup::kNotLookedUp;
    const bool found = l.lookup == listing::Lookup::kFound;

    if (has_name && listed && plain && !found && !byte_order_mark) {
      const std::string why = no_dos_name(datei);
      if (why.empty()) {
        add(line, CheckKind::kNotFound, name(), name(), " is not in ", dir_shown_,
            ": the listing shows NotFound for its size (add the file, or correct or remove the "
            "line)");
      } else {
        add(line, CheckKind::kNotFound, name(), name(), " is no name a DOS file can have (", why,
            "): the listing shows NotFound for its size (give the file's DOS name; a heading "
            "goes in the description, with columns 1 to 12 blank)");
      }
    }
    if (has_name && listed && found && l.directory) {
      add(line, CheckKind::kDirectory, name(),
          name() + " is a directory in " + dir_shown_ +
              ", not a file: the listing shows it with size 0, as if it were an empty file (list "
              "the files in it instead, in an area of their own)");
    }
    std::size_t found_entry = ViewEntries::kNone;
    if (found) {
      found_entry = view_.entry_found(model_.record());
      if (found_entry == ViewEntries::kNone) found_entry = view_.entry_named(l.found, true);
    }
    // What the entry keeps is fetched from memory while the line's bytes are looked at.
    if (found_entry != ViewEntries::kNone) view_.prefetch(found_entry);
    const bool high_bytes = any_high_byte(text);
    const bool control_shown = control_in_shown(text, l.rows);
    if (found_entry != ViewEntries::kNone) view_.mark_found(found_entry);
    if (has_name && listed) {
      std::string key(datei);
      for (char& c : key) c = platform::dos_upper(c);
      // A name that is the DOS name of an entry of the view is counted with the entry; any
      // other (not there, a wildcard, "FOO." for FOO) in a table of its own.
      const std::size_t e = found && l.found == key ? found_entry : view_.entry_named(key);
      ListedNames::Seen seen;
      if (e == ViewEntries::kNone || !view_.list(e, line, &seen)) seen = listed_.add(key, line);
      if (seen.times > 1) {
        // The count so far, this line included: the listing shows the name that many times.
        const std::int64_t times = seen.times;
        const std::int64_t first = seen.first_line;
        if (times == 2) {
          add(line, CheckKind::kDuplicate, name(), name(), " is listed again (first at line ",
              first, "): the listing shows it twice (remove one of the lines)");
        } else {
          add(line, CheckKind::kDuplicate, name(), name(), " is listed again (first at line ",
              first, "): the listing shows it ", times, " times (keep one of the lines)");
        }
      }
    }
    if (has_name && !listed) {
      add(line, CheckKind::kLeftOut, name(), name(),
          " has no description in columns 14 to 57: the listing leaves the line out (start the "
          "description in column 14)");
    }
    if (has_name) {
      head_ = listed ? Head::kListed : Head::kLeftOut;
      if (listed) last_listed_ = datei;
    } else if (listed && head_ != Head::kListed) {
      add(line, CheckKind::kOrphanContinuation, "",
          std::string("a continuation line with no listed file line above it: the listing shows "
                      "its text ") +
              (last_listed_.empty()
                   ? "at its top, under no file"
                   : "under " + shown(last_listed_) + ", the last file listed above") +
              " (move it under its file, or give it a file name)");
    }
    if (length > static_cast<std::size_t>(app::kListLineWidth)) {
      const auto characters = static_cast<std::int64_t>(length);
      add(line, CheckKind::kCut, name(), "the line is ", characters,
          " characters long: the listing keeps the first ", std::int64_t{app::kListLineWidth},
          " and loses the other ", characters - app::kListLineWidth, " (shorten the description)");
    }
    lost_text(line, alles, text, name, l);
    const char column13 = alles[static_cast<std::size_t>(app::kNameWidth)];
    const bool into_13 = has_name && column13 != ' ' && column13 != '\t';
    const bool holds_blank = datei.find(' ') != std::string_view::npos;
    const bool holds_tab = datei.find('\t') != std::string_view::npos;
    if (into_13 || holds_blank || holds_tab) {
      std::string why;
      if (holds_blank) why = "holds a blank";
      if (holds_tab) why += std::string(why.empty() ? "" : " and ") + "holds a tab";
      if (into_13) why += std::string(why.empty() ? "" : " and ") + "runs into column 13";
      std::string shows = "the listing shows " + quoted(datei) + " as the name";
      if (into_13)
        shows += ", drops the " + quoted(std::string_view(&column13, 1)) + " of column 13";
      shows += listed ? " and begins the description with " + shown_block(block1)
                      : " and has no description for it";
      add(line, CheckKind::kLongName, name(),
          "the name " + why + ": " + shows +
              " (a name is at most 12 characters in columns 1 to 12, the description starts in "
              "column 14)");
    }
    if (has_name && !plain && question_mark_in_utf8(datei)) {
      add(line, CheckKind::kNotLookedUp, name(),
          "the name holds \"?\": in a list read as UTF-8 it may stand for a character code page "
          "437 lacks, so it is not looked up and the listing shows NotFound for it (name the "
          "file in code page 437 characters, here and on disk)");
    } else if (has_name && !plain) {
      const std::string what =
          datei == "." || datei == ".."
              ? "is " + quoted(datei)
              : "holds " + quoted(datei.substr(datei.find_first_of("\\/:"), 1));
      add(line, CheckKind::kNotLookedUp, name(),
          "the name " + what +
              ": a name that could leave the directory is not looked up, so the listing shows "
              "NotFound for it (list the file by its name alone, in the list of its own area)");
    }
    if (ends.other_form) {
      add(line, CheckKind::kLineEnds, name(),
          "this line ends in " + std::string(form_name(*ends.other_form)) + ", line 1 in " +
              std::string(form_name(*first_form_)) +
              ": both end a line here, but other tools may join or split such lines (give "
              "every line the same line end)");
    }
    if (ends.early_end) add(line, CheckKind::kLineEnds, name(), early_end_message());
    if (area_.list_from_utf8) {
      // A line the listing leaves out shows none of its characters.
      if (replaced > 0 && l.rows > 0) {
        add(line, CheckKind::kEncoding, name(),
            "the line holds " +
                plural(static_cast<std::int64_t>(replaced), "character", "characters") +
                " not in code page 437 (or shown there as a control character, like \u263a): "
                "the listing shows \"?\" for each (write them with characters code page 437 "
                "has)");
      }
    } else if (byte_order_mark) {
      std::string what = "the list starts with a UTF-8 byte order mark (EF BB BF): ";
      if (has_name && listed) {
        what += "the listing shows it as " + quoted(kByteOrderMark) + " before the first name";
        if (plain && !found) what += ", so " + name() + " shows NotFound for its size";
      } else {
        what += "the first line's name begins with " + quoted(kByteOrderMark);
      }
      add(line, CheckKind::kEncoding, name(),
          what + " (save the list in code page 437, without the byte order mark)");
    } else if (const Utf8Count u = high_bytes ? utf8_in_description(text, l.rows) : Utf8Count{};
               u.sequences > 0) {
      add(line, CheckKind::kEncoding, name(),
          "the description holds " + plural(u.sequences, "UTF-8 character", "UTF-8 characters") +
              ": the board shows code page 437, so each appears as two to four other characters, "
              "and " +
              std::to_string(u.split) + " of them " + (u.split == 1 ? "is" : "are") +
              " split between two listing lines by a 44-character block boundary (save the list "
              "in code page 437)");
    }
    if (control_shown) control(line, name, text, l.rows);
  }

  // Description text of a line that none of its rows shows.
  // `text`: the characters of the line the record holds, the blanks that pad it left off;
  // `name`: the listed name as findings give it.
  void lost_text(std::int64_t line, std::string_view alles, std::string_view text, const auto& name,
                 const listing::ListedLine& l) {
    const std::size_t column13 = static_cast<std::size_t>(app::kNameWidth);
    if (!l.has_name() && l.rows == 0) {
      // Columns 14 to 57 blank: the whole continuation line is left out, whatever follows.
      const std::size_t at = first_visible(text, column13);
      if (at == std::string_view::npos) return;
      add(line, CheckKind::kLostText, name(),
          "columns 14 to 57 are blank, so the listing leaves this continuation line out and "
          "loses its text from column " +
              std::to_string(at + 1) + " on, " + opening_of(alles.substr(at)) +
              " (start the text in column 14)");
      return;
    }
    if (!l.has_name() && visible(alles[column13])) {
      add(line, CheckKind::kLostText, name(),
          "the text begins in column 13, which no row shows: the listing drops its " +
              quoted(alles.substr(column13, 1)) + " and goes on with " +
              opening_of(app::description_block(alles, 1)) + " (start the text in column 14)");
    }
    if (l.rows == 0 || l.rows == app::kDescriptionBlocks) return;
    // The first blank block ends the chain of rows; text after it is never shown.
    const int gap = l.rows + 1;
    const std::size_t at = first_visible(text, static_cast<std::size_t>(app::block_start(gap) - 1));
    if (at == std::string_view::npos) return;
    add(line, CheckKind::kLostText, name(),
        "columns " + std::to_string(app::block_start(gap)) + " to " +
            std::to_string(app::block_start(gap) + app::kBlockWidth - 1) +
            " are blank, which ends the description there: the listing loses the text from "
            "column " +
            std::to_string(at + 1) + " on, " + opening_of(alles.substr(at)) +
            " (close the gap, or put the text on a continuation line)");
  }

  // Tabs and other control characters in the blocks the listing shows: passed on as they are,
  // they show on the board as symbols or move the text.
  // Called for a line whose shown blocks hold one (control_in_shown).
  void control(std::int64_t line, const auto& name, std::string_view text, int rows) {
    const std::size_t start = static_cast<std::size_t>(app::block_start(1) - 1);
    const std::size_t end = shown_end(text, rows);
    std::int64_t count = 0;
    std::size_t first = 0;
    for (std::size_t i = start; i < end; ++i) {
      if (!is_control(static_cast<unsigned char>(text[i]))) continue;
      if (count++ == 0) first = i;
    }
    const auto c = static_cast<unsigned char>(text[first]);
    constexpr std::string_view kHexDigits = "0123456789ABCDEF";
    const char hex[] = {'0', 'x', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
    const std::string_view what = c == '\t' ? "a tab" : "the control character ";
    const std::string_view code = c == '\t' ? "" : std::string_view(hex, sizeof hex);
    const auto column = static_cast<std::int64_t>(first + 1);
    if (count == 1) {
      add(line, CheckKind::kControl, name(), "the description holds ", what, code, " in column ",
          column,
          ": the listing passes it on as it is, and the board shows a symbol there or moves the "
          "text on (write a blank or a printable character instead)");
    } else {
      add(line, CheckKind::kControl, name(), "the description holds ", count,
          " control characters, the first ", what, code, " in column ", column,
          ": the listing passes them on as they are, and the board shows symbols there or moves "
          "the text on (write blanks or printable characters instead)");
    }
  }

  // A "?" in a name read from a list in UTF-8, where it may stand for a replaced character.
  bool question_mark_in_utf8(std::string_view datei) const {
    return area_.list_from_utf8 && datei.find('?') != std::string_view::npos;
  }

  // The list and the area's listing, as the files they are (a link to them is them too).
  std::vector<platform::FileId> files_of_area() const {
    std::vector<platform::FileId> ids;
    for (const std::string* path : {&list_host_, &area_.output}) {
      platform::FileId id;
      if (!path->empty() && platform::host_file_id(io_.dir_fd, *path, &id)) ids.push_back(id);
    }
    return ids;
  }

  // Whether the host file `host_name` of the directory `dir_fd` is the list or the listing.
  bool part_of_area(int dir_fd, const std::string& host_name) const {
    if (area_files_.empty()) return false;
    platform::FileId id;
    return platform::host_file_id(dir_fd, host_name, &id) &&
           std::find(area_files_.begin(), area_files_.end(), id) != area_files_.end();
  }

  void not_listed() {
    for (std::size_t place = 0; place < view_.size(); ++place) {
      const std::size_t i = view_.number_in_order(place);
      if (!view_.file(i) || view_.found(i)) continue;
      if (part_of_area(view_.index()->dir_fd(), view_.host_name(i))) continue;
      const std::string dos = utf8(view_.dos_name(i));
      add(0, CheckKind::kNotListed, dos,
          dos +
              " is in the directory, but no line of the list names it: the listing never "
              "mentions it (add a line for it)");
    }
  }

  // The host entries DOS cannot see. The directory is read for them only when the view tells
  // it holds some (or when there is no view to tell).
  void invisible() {
    if (view_.index() != nullptr && view_.index()->unseen_count() == 0) return;
    std::string host_dir;
    std::unique_ptr<platform::DirIndex> index;
    std::vector<platform::UnseenEntry> unseen;
    if (platform::read_directory_view(io_.dir_fd, io_.drives, dir_part_, &host_dir, &index,
                                      &unseen) != platform::kOk) {
      return;
    }
    std::sort(unseen.begin(), unseen.end(),
              [](const auto& a, const auto& b) { return a.host_name < b.host_name; });
    for (const platform::UnseenEntry& e : unseen) {
      if (e.directory || part_of_area(index->dir_fd(), e.host_name)) continue;
      if (e.twin.empty()) {
        add(0, CheckKind::kInvisible, e.host_name,
            e.host_name +
                " is no 8.3 name, so the board cannot see it and no line can list it (rename it "
                "to an 8.3 name)");
      } else {
        add(0, CheckKind::kInvisible, e.host_name,
            e.host_name + " differs from " + e.twin + " only in letter case: the board sees " +
                e.twin + " alone (rename one of them)");
      }
    }
  }

  enum class Head { kNone, kListed, kLeftOut };

  const CheckArea& area_;
  const CheckIo& io_;
  CheckSink& sink_;
  CheckResult& result_;
  const std::string pfad_;
  lookup::Lookup search_;
  std::string dir_part_;
  std::string dir_shown_;
  std::string list_host_;
  listing::ListingModel model_;
  std::optional<platform::Utf8ListFiles> utf8_files_;  // the list's reader when read as UTF-8
  ViewEntries view_;
  ListedNames listed_;  // listed names (upper case), for the duplicate finding
  std::vector<platform::FileId> area_files_;
  Head head_ = Head::kNone;
  std::string last_listed_;
  std::optional<LineEnd> first_form_;  // the line end of line 1, when it has one
  bool form_reported_ = false;
  std::string shown_name_;  // the line's name as findings give it
  CheckFinding finding_;    // the finding handed on
};

class Collector : public CheckSink {
 public:
  explicit Collector(std::vector<CheckFinding>* out) : out_(*out) {}
  void begin(const std::string&) override {}
  void finding(const CheckFinding& f) override { out_.push_back(f); }

 private:
  std::vector<CheckFinding>& out_;
};

}  // namespace

std::string_view check_kind_name(CheckKind kind) {
  return kKindNames[static_cast<int>(kind)];
}

std::optional<CheckKind> check_kind_named(std::string_view name) {
  for (std::size_t k = 0; k < kCheckKindCount; ++k) {
    if (kKindNames[k] == name) return static_cast<CheckKind>(k);
  }
  return std::nullopt;
}

std::string check_kind_names() {
  std::string out;
  for (std::size_t k = 0; k < kCheckKindCount; ++k) {
    out += (k == 0 ? "" : ", ") + std::string(kKindNames[k]);
  }
  return out;
}

std::int64_t CheckResult::finding_count() const {
  std::int64_t n = 0;
  for (const std::int64_t c : counts) n += c;
  return n;
}

int CheckResult::exit_code() const {
  if (status != kCheckClean) return status;
  return finding_count() == 0 ? kCheckClean : kCheckFindings;
}

void search_as_check(platform::HostFiles& files) {
  files.stat_each_file_once();  // as a conversion searches
  files.take_types_from_directory();
}

CheckResult check_area(const CheckArea& area, const CheckIo& io, CheckSink& sink) {
  CheckResult result;
  Checker(area, io, sink, &result).run();
  return result;
}

CheckResult check_area(const CheckArea& area, const CheckIo& io) {
  std::vector<CheckFinding> findings;
  Collector collector(&findings);
  CheckResult result = check_area(area, io, collector);
  result.findings = std::move(findings);
  return result;
}

namespace {

// A termination signal ends a check on the host's files with 128 + its number.
struct EndBySignal final : values::Termination {
  [[noreturn]] void terminate(int signal_number) override {
    throw values::ProgramExit{platform::exit_for_signal(signal_number)};
  }
};

}  // namespace

CheckResult check_area(const CheckArea& area, CheckSink& sink) {
  EndBySignal end_by_signal;
  const platform::DriveMap drives = platform::DriveMap::from_environment();
  platform::HostFiles files(AT_FDCWD, drives);
  search_as_check(files);
  return check_area(area, CheckIo{files, drives, AT_FDCWD, end_by_signal}, sink);
}

CheckResult check_area(const CheckArea& area) {
  std::vector<CheckFinding> findings;
  Collector collector(&findings);
  CheckResult result = check_area(area, collector);
  result.findings = std::move(findings);
  return result;
}

void append_check_text_line(std::string* out, const std::string& list_path, const CheckFinding& f) {
  // A report may hold millions of these lines: each is sized first and copied in one piece
  // after another.
  char digits[24];
  std::size_t digit_count = 0;
  if (f.line != 0) {
    digits[0] = ':';
    digit_count = static_cast<std::size_t>(
        std::to_chars(digits + 1, digits + sizeof digits, f.line).ptr - digits);
  }
  const std::string_view kind = check_kind_name(f.kind);
  const std::size_t at = out->size();
  out->resize(at + list_path.size() + digit_count + 2 + kind.size() + 2 + f.message.size() + 1);
  char* p = out->data() + at;
  const auto put = [&p](std::string_view piece) {
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  };
  put(list_path);
  put(std::string_view(digits, digit_count));
  put(": ");
  put(kind);
  put(": ");
  put(f.message);
  *p = '\n';
}

std::string check_text_line(const std::string& list_path, const CheckFinding& f) {
  std::string out;
  append_check_text_line(&out, list_path, f);
  return out;
}

std::string check_counts_line(const CheckResult& result, const CheckKinds& shown) {
  std::int64_t total = 0;
  for (std::size_t k = 0; k < kCheckKindCount; ++k) {
    if (shown[k]) total += result.counts[k];
  }
  std::string out = result.list_path + ": " + plural(total, "finding", "findings");
  const char* separator = ": ";
  for (std::size_t k = 0; k < kCheckKindCount; ++k) {
    if (!shown[k]) continue;
    out += separator + std::string(kKindNames[k]) + " " + std::to_string(result.counts[k]);
    separator = ", ";
  }
  return out + "\n";
}

std::string check_text(const CheckResult& result) {
  std::string out;
  for (const CheckFinding& f : result.findings) out += check_text_line(result.list_path, f);
  return out + check_counts_line(result);
}

nlohmann::ordered_json check_finding_json(const CheckFinding& f) {
  nlohmann::ordered_json o;
  o["line"] = f.line == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.line);
  o["kind"] = check_kind_name(f.kind);
  o["name"] = f.name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.name);
  o["message"] = f.message;
  return o;
}

nlohmann::ordered_json check_counts_json(const CheckResult& result, const CheckKinds& shown) {
  nlohmann::ordered_json counts = nlohmann::ordered_json::object();
  for (std::size_t k = 0; k < kCheckKindCount; ++k) {
    if (shown[k]) counts[kKindNames[k]] = result.counts[k];
  }
  return counts;
}

nlohmann::ordered_json check_json(const CheckArea& area, const CheckResult& result) {
  nlohmann::ordered_json j;
  j["list"] = utf8(area.list);
  j["list_path"] = result.list_path;
  j["dir"] = utf8(area.dir);
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const CheckFinding& f : result.findings) findings.push_back(check_finding_json(f));
  j["findings"] = std::move(findings);
  j["counts"] = check_counts_json(result);
  j["exit_code"] = result.exit_code();
  if (result.status != kCheckClean) j["message"] = result.error;
  return j;
}

}  // namespace quillet::cli
