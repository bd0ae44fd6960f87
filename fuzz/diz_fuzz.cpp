// The description of an upload: the input is the uploaded file. It is read as an archive for
// its FILE_ID.DIZ, and both the text found and the input itself go through the clean-up and the
// layout of the list lines, whose rules are checked on the result: the cap on the member's
// bytes, at most ten lines without control characters or trailing blanks, and lines that each
// make one listing row, the named one with a description, holding every non-blank character of
// the description in order. The seeds (fuzz/corpus/diz) are uploads of a program, a file_id.diz
// and a DESC.SDI, made with tests/uploads/archives.h: ZIP, 7z, tar.gz and tar.xz by libarchive's
// writer, CAB by gcab, stored LHA, RAR 4 and RAR 5 byte by byte; and a bare description.
// libarchive itself is not instrumented, so the fuzzer is guided by the reader and the clean-up
// only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "uploads/uploads.h"

namespace u = quillet::uploads;

namespace {

std::string without_blanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

void check_lines(std::string_view raw) {
  const std::vector<std::string> lines = u::clean_diz(raw);
  if (lines.size() > u::kMaxDizLines) std::abort();
  if (!lines.empty() && (lines.front().empty() || lines.back().empty())) std::abort();
  std::string shown;
  for (const std::string& line : lines) {
    if (!line.empty() && line.back() == ' ') std::abort();
    for (char c : line) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7f) std::abort();
    }
    shown += without_blanks(line);
  }

  const std::string_view fallback = "No description available";
  const std::vector<std::string> rows = u::upload_lines("FILE.ZIP", lines, fallback);
  if (rows.empty() || !rows.front().starts_with("FILE.ZIP     ")) std::abort();
  if (rows.front().size() <= u::kNameColumns || rows.front()[u::kNameColumns] == ' ') std::abort();
  std::string laid_out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    if (row.size() > u::kNameColumns + u::kLineDescription || row.back() == ' ') std::abort();
    if (i > 0 && row.compare(0, u::kNameColumns, std::string(u::kNameColumns, ' ')) != 0) {
      std::abort();
    }
    laid_out += without_blanks(std::string_view(row).substr(u::kNameColumns));
  }
  if (laid_out != (shown.empty() ? without_blanks(fallback) : shown)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view upload(reinterpret_cast<const char*>(data), size);
  u::DizLimits limits;
  limits.deadline = std::chrono::milliseconds(3000);
  const u::Diz diz = u::read_diz(upload, limits);
  if (diz.text.size() > limits.max_bytes) std::abort();
  if (diz.member == u::DizMember::kNone && !diz.text.empty()) std::abort();
  check_lines(diz.text);
  check_lines(upload);
  return 0;
}
