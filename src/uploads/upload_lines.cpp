// The clean-up of a description and the layout of a new file's list lines.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "uploads/uploads.h"

namespace quillet::uploads {
namespace {

bool is_blank(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

std::string_view trim_right(std::string_view s) {
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

std::string_view trim_left(std::string_view s) {
  const std::size_t start = s.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

// Cuts `line` into pieces of at most 44 characters, each a listing row of its own. A piece ends
// at the last blank that still leaves it 44 characters or fewer and something to show; the
// blanks at the cut go. Without such a blank the cut falls after 44 characters. An indent as
// wide as a row is dropped: no row could show anything after it.
void wrap(std::string_view line, std::vector<std::string>* pieces) {
  line = trim_right(line);
  while (line.size() > kLineDescription) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first >= kLineDescription) {
      line = trim_left(line);
      continue;
    }
    std::size_t cut = line.rfind(' ', kLineDescription);
    if (cut == std::string_view::npos || cut <= first) cut = kLineDescription;
    pieces->emplace_back(trim_right(line.substr(0, cut)));
    line = trim_left(line.substr(cut));
  }
  if (!is_blank(line)) pieces->emplace_back(line);
}

}  // namespace

std::vector<std::string> clean_diz(std::string_view raw) {
  std::vector<std::string> lines;
  std::string line;
  // The first line that counts is the first that is not blank; after it, at most ten are read.
  const auto end_line = [&]() {
    line.resize(trim_right(line).size());
    if (!lines.empty() || !line.empty()) lines.push_back(std::move(line));
    line.clear();
  };
  for (std::size_t i = 0; i < raw.size() && lines.size() < kMaxDizLines; ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      end_line();
    } else {
      line.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
    }
  }
  if (lines.size() < kMaxDizLines) end_line();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> upload_lines(std::string_view name,
                                      const std::vector<std::string>& description,
                                      std::string_view fallback) {
  std::vector<std::string> pieces;
  for (const std::string& line : description) {
    if (is_blank(line)) continue;
    wrap(pieces.empty() ? trim_left(line) : std::string_view(line), &pieces);
  }
  if (pieces.empty()) wrap(trim_left(fallback), &pieces);
  if (pieces.empty()) pieces.emplace_back();

  std::vector<std::string> lines;
  lines.reserve(pieces.size());
  std::string named(name);
  named.resize(std::max(named.size() + 1, kNameColumns), ' ');
  lines.push_back(named + pieces.front());
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    lines.push_back(std::string(kNameColumns, ' ') + pieces[i]);
  }
  return lines;
}

}  // namespace quillet::uploads
