// Archives for the tests of the description reader, made by the tests themselves: ZIP, 7z, tar
// (plain and compressed), cpio and ISO images with libarchive's own writer, CAB with gcab, and
// stored LHA, RAR 4, RAR 5 and ARJ archives byte by byte, each header as the format's published
// layout gives it (Debian has no free writer of RAR or ARJ, and its one LHA writer needs Java).
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_dir.h"

namespace quillet::testing {

struct Member {
  std::string path;
  std::string data;
  bool directory = false;
};

inline std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// CRC-16 as LHA and ARJ's neighbours use it (polynomial 0xA001, reflected, start 0).
inline std::uint16_t crc16_of(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k)
      crc = static_cast<std::uint16_t>((crc >> 1) ^ (0xA001u & (0u - (crc & 1u))));
  }
  return crc;
}

namespace archives_detail {

inline void le(std::string* out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// RAR 5's variable-length numbers: seven bits a byte, the high bit set on all but the last.
inline void vint(std::string* out, std::uint64_t v) {
  do {
    const auto b = static_cast<unsigned char>(v & 0x7F);
    v >>= 7;
    out->push_back(static_cast<char>(v != 0 ? b | 0x80 : b));
  } while (v != 0);
}

inline la_ssize_t append(struct archive*, void* out, const void* buf, size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(buf), n);
  return static_cast<la_ssize_t>(n);
}

// 1 January 1980, midnight: the DOS time stamp of every member.
constexpr std::uint32_t kDosTime = 0x00210000;

}  // namespace archives_detail

// With libarchive's writer: `format` an ARCHIVE_FORMAT_* code, `filters` ARCHIVE_FILTER_*
// codes, `options` as for archive_write_set_options (or nullptr), `passphrase` to encrypt.
inline std::string write_archive(int format, const std::vector<int>& filters,
                                 const std::vector<Member>& members, const char* options = nullptr,
                                 const char* passphrase = nullptr) {
  struct archive* a = archive_write_new();
  const auto check = [a](int rc, const char* what) {
    if (rc < ARCHIVE_WARN) {
      const std::string why = archive_error_string(a) ? archive_error_string(a) : "?";
      throw std::runtime_error(std::string(what) + ": " + why);
    }
  };
  check(archive_write_set_format(a, format), "format");
  for (int f : filters) check(archive_write_add_filter(a, f), "filter");
  if (options != nullptr) check(archive_write_set_options(a, options), "options");
  if (passphrase != nullptr) check(archive_write_set_passphrase(a, passphrase), "passphrase");
  archive_write_set_bytes_in_last_block(a, 1);
  std::string out;
  check(archive_write_open2(a, &out, nullptr, archives_detail::append, nullptr, nullptr), "open");
  for (const Member& m : members) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.path.c_str());
    archive_entry_set_filetype(e, m.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, m.directory ? 0755 : 0644);
    archive_entry_set_mtime(e, 315532800, 0);
    archive_entry_set_size(e, m.directory ? 0 : static_cast<la_int64_t>(m.data.size()));
    check(archive_write_header(a, e), "header");
    if (!m.directory && !m.data.empty()) {
      if (archive_write_data(a, m.data.data(), m.data.size()) < 0) check(ARCHIVE_FATAL, "data");
    }
    archive_entry_free(e);
  }
  check(archive_write_close(a), "close");
  archive_write_free(a);
  return out;
}

// A ZIP archive of one member (as write_archive makes it: its sizes after the data) whose
// headers all claim `size` bytes for the member, whatever its data inflates to.
inline std::string zip_claiming_size(std::string zip, std::uint32_t size) {
  const auto put = [&zip, size](std::size_t at) {
    if (at == std::string::npos || at + 4 > zip.size()) throw std::runtime_error("no ZIP header");
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  put(zip.rfind("PK\x03\x04", 0) == 0 ? 22 : std::string::npos);  // local file header
  const std::size_t descriptor = zip.find("PK\x07\x08");
  put(descriptor == std::string::npos ? descriptor : descriptor + 12);
  const std::size_t central = zip.find("PK\x01\x02");
  put(central == std::string::npos ? central : central + 24);
  return zip;
}

// A CAB archive written by gcab (`compress`: MSZIP, else stored) from files of a scratch
// directory named by the members' paths (no directories).
inline std::string gcab_archive(const std::vector<Member>& members, bool compress) {
  ScratchDir dir;
  std::vector<std::string> args = {"gcab", "-c", "-n"};
  if (compress) args.push_back("-z");
  args.push_back(dir / "out.cab");
  for (const Member& m : members) args.push_back(dir.file("in/" + m.path, m.data));
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp("gcab", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("gcab failed");
  return read_file(dir / "out.cab");
}

// LHA with level 0 headers, method -lh0- (stored): per member a header of its length, the sum
// of its bytes, the method, the sizes, the DOS time, the attribute, the level, the name and the
// CRC-16 of the data; a zero byte ends the archive.
inline std::string lha_archive(const std::vector<Member>& members) {
  using namespace archives_detail;
  std::string out;
  for (const Member& m : members) {
    std::string h = "-lh0-";
    le(&h, m.data.size(), 4);
    le(&h, m.data.size(), 4);
    le(&h, kDosTime, 4);
    h.push_back(0x20);  // archive attribute
    h.push_back(0);     // header level 0
    h.push_back(static_cast<char>(m.path.size()));
    h += m.path;
    le(&h, crc16_of(m.data), 2);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    out.push_back(static_cast<char>(h.size()));
    out.push_back(static_cast<char>(sum & 0xFF));
    out += h + m.data;
  }
  out.push_back(0);
  return out;
}

// RAR 4 with method 0x30 (store): the marker block, the main header, per member a file header
// and its data, the end block; each header begins with the low 16 bits of the CRC-32 of the rest.
inline std::string rar4_archive(const std::vector<Member>& members) {
  using namespace archives_detail;
  const auto block = [](std::string body) {  // body: from the type byte on
    std::string b;
    le(&b, crc32_of(body) & 0xFFFF, 2);
    return b + body;
  };
  std::string out = std::string("Rar!\x1a\x07\x00", 7);
  std::string main_header;
  main_header.push_back(0x73);
  le(&main_header, 0, 2);   // flags
  le(&main_header, 13, 2);  // header size
  le(&main_header, 0, 6);   // reserved
  out += block(main_header);
  for (const Member& m : members) {
    std::string h;
    h.push_back(0x74);
    le(&h, 0x8000, 2);  // a data block follows
    le(&h, 32 + m.path.size(), 2);
    le(&h, m.data.size(), 4);  // packed
    le(&h, m.data.size(), 4);  // unpacked
    h.push_back(0);            // MS-DOS
    le(&h, crc32_of(m.data), 4);
    le(&h, kDosTime, 4);
    h.push_back(20);    // version needed: 2.0
    h.push_back(0x30);  // store
    le(&h, m.path.size(), 2);
    le(&h, 0x20, 4);  // archive attribute
    h += m.path;
    out += block(h) + m.data;
  }
  std::string end;
  end.push_back(0x7B);
  le(&end, 0x4000, 2);
  le(&end, 7, 2);
  out += block(end);
  return out;
}

// RAR 5 with compression method 0 (store): the signature, the main header, per member a file
// header and its data, the end of archive header; each header is its CRC-32, its size and its
// fields in variable-length numbers.
inline std::string rar5_archive(const std::vector<Member>& members) {
  using namespace archives_detail;
  const auto header = [](const std::string& fields) {
    std::string sized;
    vint(&sized, fields.size());
    sized += fields;
    std::string h;
    le(&h, crc32_of(sized), 4);
    return h + sized;
  };
  std::string out = std::string("Rar!\x1a\x07\x01\x00", 8);
  std::string main_header;
  vint(&main_header, 1);  // main archive header
  vint(&main_header, 0);  // header flags
  vint(&main_header, 0);  // archive flags
  out += header(main_header);
  for (const Member& m : members) {
    std::string f;
    vint(&f, 2);       // file header
    vint(&f, 0x0002);  // a data area follows
    vint(&f, m.data.size());
    vint(&f, m.directory ? 0x0001 : 0x0004);  // directory, or the data's CRC-32 is given
    vint(&f, m.data.size());
    vint(&f, 0x20);  // attributes
    if (!m.directory) le(&f, crc32_of(m.data), 4);
    vint(&f, 0);  // compression: version 0, store
    vint(&f, 0);  // host: Windows
    vint(&f, m.path.size());
    f += m.path;
    out += header(f) + m.data;
  }
  std::string end;
  vint(&end, 5);  // end of archive
  vint(&end, 0);
  vint(&end, 0);
  out += header(end);
  return out;
}

// ARJ with method 0 (stored): the main header, per member a local header and its data, and an
// empty header to end; every header is 0x60 0xEA, its size, its fields, the names, the CRC-32.
inline std::string arj_archive(const std::vector<Member>& members) {
  using namespace archives_detail;
  const auto header = [](const std::string& basic) {
    std::string h = "\x60\xEA";
    le(&h, basic.size(), 2);
    h += basic;
    le(&h, crc32_of(basic), 4);
    le(&h, 0, 2);  // no extended header
    return h;
  };
  std::string main_header;
  main_header.push_back(30);  // first header size
  main_header.push_back(11);  // archiver version
  main_header.push_back(1);   // minimum version to extract
  main_header.push_back(0);   // MS-DOS
  main_header.push_back(0);   // flags
  main_header.push_back(0);   // security version
  main_header.push_back(2);   // main header
  main_header.push_back(0);
  le(&main_header, kDosTime, 4);
  le(&main_header, kDosTime, 4);
  le(&main_header, 0, 4);  // archive size
  le(&main_header, 0, 4);  // security envelope
  le(&main_header, 0, 2);  // where the name field begins in the main header
  le(&main_header, 0, 2);  // security envelope length
  main_header.push_back(0);
  main_header.push_back(0);
  main_header += std::string("UPLOAD.ARJ\0\0", 12);
  std::string out = header(main_header);
  for (const Member& m : members) {
    std::string h;
    h.push_back(30);
    h.push_back(11);
    h.push_back(1);
    h.push_back(0);
    h.push_back(0);
    h.push_back(0);  // stored
    h.push_back(0);  // binary file
    h.push_back(0);
    le(&h, kDosTime, 4);
    le(&h, m.data.size(), 4);
    le(&h, m.data.size(), 4);
    le(&h, crc32_of(m.data), 4);
    le(&h, 0, 2);
    le(&h, 0x20, 2);
    h.push_back(0);
    h.push_back(0);
    h += m.path + std::string("\0\0", 2);
    out += header(h) + m.data;
  }
  return out + std::string("\x60\xEA\0\0", 4);
}

}  // namespace quillet::testing
