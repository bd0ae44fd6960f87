#include <archive.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "uploads/archives.h"
#include "uploads/uploads.h"

namespace quillet::uploads {
namespace {

using testing::Member;
using testing::write_archive;

const std::string kDiz =
    "\xC9\xCD\xCD\xBB  ALPHA ARCHIVER 2.1\r\n"
    "\xBA  \xBA  packs and unpacks ZIP\r\n"
    "\xC8\xCD\xCD\xBC\r\n\x1a";

// The other members of an upload: a program and its manual, before and after the description.
std::vector<Member> upload(std::string diz_path = "FILE_ID.DIZ", std::string diz = kDiz) {
  return {{"ALPHA.EXE", std::string(5000, 'x')},
          {diz_path, std::move(diz)},
          {"ALPHA.DOC", "The manual.\r\n"}};
}

// The archive as the command reads it: a file on disk, read through its descriptor.
Diz read_file_diz(const std::string& bytes, const DizLimits& limits = {}) {
  testing::ScratchDir dir;
  const std::string path = dir.file("UPLOAD", bytes);
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  Diz diz = read_diz(fd, limits);
  // The descriptor's offset is the caller's: the reader uses pread.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  close(fd);
  return diz;
}

TEST(DizReader, ReadsTheDescriptionOfEveryFormatABoardMeets) {
  const std::vector<Member> members = upload();
  // The 7z archive is solid: the description comes out of the block the program fills first.
  const struct {
    const char* format;
    std::string bytes;
  } cases[] = {
      {"zip deflate", write_archive(ARCHIVE_FORMAT_ZIP, {}, members)},
      {"zip stored", write_archive(ARCHIVE_FORMAT_ZIP, {}, members, "zip:compression=store")},
      {"7z lzma2 solid", write_archive(ARCHIVE_FORMAT_7ZIP, {}, members)},
      {"7z deflate", write_archive(ARCHIVE_FORMAT_7ZIP, {}, members, "7zip:compression=deflate")},
      {"tar", write_archive(ARCHIVE_FORMAT_TAR_USTAR, {}, members)},
      {"tar.gz", write_archive(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP}, members)},
      {"tar.bz2", write_archive(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_BZIP2}, members)},
      {"tar.xz", write_archive(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_XZ}, members)},
      {"tar.lzma", write_archive(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_LZMA}, members)},
      {"tar.lz", write_archive(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_LZIP}, members)},
      {"tar.zst", write_archive(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_ZSTD}, members)},
      {"tar.lz4", write_archive(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_LZ4}, members)},
      {"tar.Z", write_archive(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_COMPRESS}, members)},
      {"gnu tar", write_archive(ARCHIVE_FORMAT_TAR_GNUTAR, {ARCHIVE_FILTER_GZIP}, members)},
      {"cab mszip", testing::gcab_archive(members, true)},
      {"cab stored", testing::gcab_archive(members, false)},
      {"lha -lh0-", testing::lha_archive(members)},
      {"rar 4", testing::rar4_archive(members)},
      {"rar 5", testing::rar5_archive(members)},
  };
  for (const auto& c : cases) {
    for (const Diz& diz : {read_file_diz(c.bytes), read_diz(std::string_view(c.bytes))}) {
      EXPECT_EQ(diz.member, DizMember::kFileIdDiz) << c.format;
      EXPECT_EQ(diz.text, kDiz) << c.format;
      EXPECT_EQ(diz.warning, "") << c.format;
    }
  }
}

TEST(DizReader, TakesTheMemberByItsNameAtTheTopLevelOnly) {
  const struct {
    const char* what;
    std::vector<Member> members;
    DizMember member;
    std::string text;
  } cases[] = {
      {"lower case", upload("file_id.diz", "lower"), DizMember::kFileIdDiz, "lower"},
      {"mixed case", upload("File_Id.Diz", "mixed"), DizMember::kFileIdDiz, "mixed"},
      {"in ./", upload("./FILE_ID.DIZ", "dot"), DizMember::kFileIdDiz, "dot"},
      {"DESC.SDI alone", upload("desc.sdi", "sdi"), DizMember::kDescSdi, "sdi"},
      {"DESC.SDI before FILE_ID.DIZ",
       {{"DESC.SDI", "sdi"}, {"A.EXE", "x"}, {"FILE_ID.DIZ", "diz"}},
       DizMember::kFileIdDiz,
       "diz"},
      {"FILE_ID.DIZ before DESC.SDI",
       {{"FILE_ID.DIZ", "diz"}, {"DESC.SDI", "sdi"}},
       DizMember::kFileIdDiz,
       "diz"},
      {"the first of two",
       {{"FILE_ID.DIZ", "one"}, {"file_id.diz", "two"}},
       DizMember::kFileIdDiz,
       "one"},
      {"in a folder", upload("SUB/FILE_ID.DIZ"), DizMember::kNone, ""},
      {"a DOS folder", upload("SUB\\FILE_ID.DIZ"), DizMember::kNone, ""},
      {"a longer name", upload("FILE_ID.DIZ.BAK"), DizMember::kNone, ""},
      {"a folder of the name", {{"FILE_ID.DIZ", "", true}, {"A.EXE", "x"}}, DizMember::kNone, ""},
      {"none at all", {{"A.EXE", "x"}}, DizMember::kNone, ""},
      {"an empty one", upload("FILE_ID.DIZ", ""), DizMember::kFileIdDiz, ""},
  };
  for (const auto& c : cases) {
    // tar keeps a "\" in a name as it is; LHA level 0 headers carry DOS names.
    for (const std::string& bytes :
         {write_archive(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {}, c.members),
          write_archive(ARCHIVE_FORMAT_ZIP, {}, c.members)}) {
      const Diz diz = read_diz(std::string_view(bytes));
      EXPECT_EQ(diz.member, c.member) << c.what;
      EXPECT_EQ(diz.text, c.text) << c.what;
      EXPECT_EQ(diz.warning, "") << c.what;
    }
  }
  const Diz dos = read_diz(testing::lha_archive(upload("UPLOAD\\FILE_ID.DIZ")));
  EXPECT_EQ(dos.member, DizMember::kNone);
  EXPECT_EQ(dos.warning, "");
}

// Uploads that are no archive of a format read here have no description and are no fault.
// Debian 12's libarchive has no ARJ reader at all, not even among "all" its readers; cpio and
// ISO images it reads, but those readers are not switched on here.
TEST(DizReader, FindsNoDescriptionInWhatItDoesNotRead) {
  const std::string arj = testing::arj_archive(upload());
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "Just a text file.\r\nFILE_ID.DIZ\r\n"},
      {"program", "MZ" + std::string(4000, '\x90')},
      {"arj", arj},
      {"cpio", write_archive(ARCHIVE_FORMAT_CPIO_POSIX, {}, upload())},
      {"iso", write_archive(ARCHIVE_FORMAT_ISO9660, {}, upload())},
      {"gzip of a text", write_archive(ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_GZIP}, {{"A", kDiz}})},
  };
  for (const auto& c : cases) {
    const Diz diz = read_file_diz(c.bytes);
    EXPECT_EQ(diz.member, DizMember::kNone) << c.what;
    EXPECT_EQ(diz.text, "") << c.what;
    EXPECT_EQ(diz.warning, "") << c.what;
  }

  struct archive* all = archive_read_new();
  archive_read_support_filter_all(all);
  archive_read_support_format_all(all);
  EXPECT_NE(archive_read_open_memory(all, arj.data(), arj.size()), ARCHIVE_OK)
      << "libarchive reads ARJ now: switch its reader on";
  archive_read_free(all);
}

// A member stored with the description's bytes flipped from `from` on.
std::string damaged(std::string bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes.size() && i < from + 64; ++i) bytes[i] ^= 0x5A;
  return bytes;
}

TEST(DizReader, WarnsOfArchivesItCannotReadAndKeepsGoing) {
  // A program that does not compress comes first, so a cut in the middle falls before the
  // description and after the headers a format is told by.
  std::string program;
  for (std::uint32_t x = 1; program.size() < 20000;) {
    x = x * 1103515245u + 12345u;
    program.push_back(static_cast<char>(x >> 24));
  }
  const std::vector<Member> members = {{"ALPHA.EXE", program}, {"FILE_ID.DIZ", kDiz}};
  const std::string stored =
      write_archive(ARCHIVE_FORMAT_ZIP, {}, members, "zip:compression=store");
  const std::string seven = write_archive(ARCHIVE_FORMAT_7ZIP, {}, members);
  const std::string tgz = write_archive(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP}, members);
  const std::string rar = testing::rar4_archive(members);
  const std::string lha = testing::lha_archive(members);
  const std::size_t zip_diz = stored.find(kDiz);
  const std::size_t rar_diz = rar.find(kDiz);
  ASSERT_NE(zip_diz, std::string::npos);
  ASSERT_NE(rar_diz, std::string::npos);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"zip cut in the description", stored.substr(0, zip_diz + 10)},
      {"zip with a broken description", damaged(stored, zip_diz)},
      {"zip cut before its description", stored.substr(0, stored.size() / 3)},
      {"7z cut short", seven.substr(0, seven.size() - 40)},
      {"7z with a broken header", damaged(seven, seven.size() - 30)},
      {"tar.gz cut short", tgz.substr(0, tgz.size() / 2)},
      {"tar.gz without its trailer", tgz.substr(0, tgz.size() - 8)},
      {"rar cut in the description", rar.substr(0, rar_diz + 10)},
      {"rar with a broken header", damaged(rar, rar_diz - 20)},
      {"lha with a broken description", damaged(lha, lha.find(kDiz))},
      {"zip, encrypted",
       write_archive(ARCHIVE_FORMAT_ZIP, {}, members, "zip:encryption=zipcrypt", "secret")},
  };
  for (const auto& c : cases) {
    const Diz diz = read_file_diz(c.bytes);
    EXPECT_EQ(diz.member, DizMember::kNone) << c.what;
    EXPECT_NE(diz.warning, "") << c.what;
  }
  EXPECT_EQ(read_diz(std::string_view(cases[std::size(cases) - 1].bytes)).warning,
            "FILE_ID.DIZ is encrypted");
}

TEST(DizReader, GivesUpAtItsLimits) {
  DizLimits small;
  small.max_bytes = 100;
  const std::string fits(100, 'd');
  const std::string over(101, 'd');
  // The size a header declares, and the bytes that come out (tar's sizes cannot lie; ZIP's can,
  // when the sizes follow the data): both are held to the cap.
  for (int format : {ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FORMAT_ZIP, ARCHIVE_FORMAT_7ZIP}) {
    EXPECT_EQ(read_diz(write_archive(format, {}, upload("FILE_ID.DIZ", fits)), small).text, fits)
        << format;
    const Diz big = read_diz(write_archive(format, {}, upload("FILE_ID.DIZ", over)), small);
    EXPECT_EQ(big.member, DizMember::kNone) << format;
    EXPECT_EQ(big.warning, "FILE_ID.DIZ is larger than 100 bytes: not used") << format;
  }
  // A header that claims less than the data inflates to.
  const Diz liar = read_diz(
      testing::zip_claiming_size(
          write_archive(ARCHIVE_FORMAT_ZIP, {}, {{"FILE_ID.DIZ", std::string(1000000, 'd')}}), 50),
      small);
  EXPECT_EQ(liar.member, DizMember::kNone);
  EXPECT_EQ(liar.warning, "FILE_ID.DIZ is larger than 100 bytes: not used");
  // A FILE_ID.DIZ too large leaves DESC.SDI to serve.
  const Diz sdi = read_diz(
      write_archive(ARCHIVE_FORMAT_ZIP, {}, {{"FILE_ID.DIZ", over}, {"DESC.SDI", "short"}}), small);
  EXPECT_EQ(sdi.member, DizMember::kDescSdi);
  EXPECT_EQ(sdi.text, "short");
  EXPECT_NE(sdi.warning, "");

  std::vector<Member> many;
  for (int i = 0; i < 9; ++i) many.push_back({"F" + std::to_string(i) + ".TXT", "x"});
  many.push_back({"FILE_ID.DIZ", "last"});
  DizLimits few;
  few.max_headers = 10;
  EXPECT_EQ(read_diz(write_archive(ARCHIVE_FORMAT_ZIP, {}, many), few).text, "last");
  few.max_headers = 9;
  const Diz after = read_diz(write_archive(ARCHIVE_FORMAT_ZIP, {}, many), few);
  EXPECT_EQ(after.member, DizMember::kNone);
  EXPECT_EQ(after.warning, "more than 9 members and no FILE_ID.DIZ among them: not read further");

  // The deadline is read on every read of the archive's bytes: one already past ends the
  // reading of any archive at its first read.
  DizLimits none;
  none.deadline = std::chrono::milliseconds(-1);
  const Diz late = read_file_diz(write_archive(ARCHIVE_FORMAT_ZIP, {}, upload()), none);
  EXPECT_EQ(late.member, DizMember::kNone);
  EXPECT_EQ(late.warning, "not read within -1 ms: given up");
}

}  // namespace
}  // namespace quillet::uploads
