// New uploads: the description an archive carries (FILE_ID.DIZ, on older boards DESC.SDI) and
// the list lines a new file gets from it.
//
//   diz_reader.cpp    reads the one member out of an archive through libarchive, in memory only,
//                     with every upload taken as hostile input: a few archive readers, a cap on
//                     the bytes, on the headers and on the time.
//   upload_lines.cpp  the clean-up of that text and the layout of the file's list lines.
//
// Nothing here touches the list or the directory: the caller opens the upload and writes the
// lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::uploads {

// How far the reading of one archive may go. An upload that needs more gets no description.
struct DizLimits {
  // The member's text, decompressed; a longer one counts as missing.
  std::size_t max_bytes = 64 * 1024;
  // The members looked at before the search gives up.
  int max_headers = 4096;
  // The time the whole archive may take. Skipping a member of a solid 7z or RAR archive unpacks
  // it, so the header count alone does not bound the time; the clock is read on every read of
  // the archive's bytes.
  std::chrono::milliseconds deadline{2000};
};

enum class DizMember { kNone, kFileIdDiz, kDescSdi };

struct Diz {
  DizMember member = DizMember::kNone;
  std::string text;  // the member's bytes as stored (code page 437), "" for kNone
  // Why the archive could not be read to a result: encrypted, corrupt or truncated, too many
  // members, too slow, a description too large. "" when it was read (with or without a
  // description) or is no archive of a format read here.
  std::string warning;
};

// The description of the archive open on `fd` (a regular file, read from offset 0 with pread,
// the file offset left alone). The formats are decided by content: ZIP, 7z, RAR, RAR5, LHA/LZH,
// CAB and tar, plain or compressed with gzip, bzip2, xz, lzma, lzip, zstd, lz4 or compress.
// Anything else (a text, a program, an ARJ archive, which Debian's libarchive has no reader
// for) has no description and no warning. The member is FILE_ID.DIZ, else DESC.SDI, named in
// any letter case, a regular file at the top level of the archive.
Diz read_diz(int fd, const DizLimits& limits = {});
// The same for an archive held in memory.
Diz read_diz(std::string_view archive, const DizLimits& limits = {});

// The most lines of a description that are used.
inline constexpr std::size_t kMaxDizLines = 10;

// The text of a description as list lines take it: split at CR LF, CR or LF; every other
// control character (0x00 to 0x1F, 0x7F) a blank; trailing blanks cut; blank lines at the start
// and the end dropped; at most kMaxDizLines lines. The bytes stay code page 437.
std::vector<std::string> clean_diz(std::string_view raw);

// The widths of a list line: the name padded to 13 columns, the description from column 14 in
// lines of at most 44 characters, so each line becomes exactly one row of the listing.
inline constexpr std::size_t kNameColumns = 13;
inline constexpr std::size_t kLineDescription = 44;

// The list lines of a new file (without line ends): a named line, `name` padded to 13
// columns, then continuation lines of 13 blanks. Description lines of 44 characters or fewer
// are kept as they stand; longer ones are wrapped at a blank where there is one, else cut at 44.
// The named line's description begins at its first non-blank character, so the listing never
// leaves the file out; blank lines are dropped. A description without a non-blank line is
// replaced by `fallback` (which must hold a non-blank character).
std::vector<std::string> upload_lines(std::string_view name,
                                      const std::vector<std::string>& description,
                                      std::string_view fallback);

}  // namespace quillet::uploads
