/*
 * Checks the two steps that turn a description's raw bytes into listing rows, each on its own:
 * clean_diz splits and cleans the bytes into lines, and upload_lines lays lines out beside a file
 * name. The tests are mostly tables of input and exact expected rows, compared byte for byte, so a
 * changed blank fails a case. No test feeds the output of one step to the other, so the layout
 * cases hold lines written by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uploads/uploads.h"

namespace quillet::uploads {
namespace {

using Lines = std::vector<std::string>;

TEST(CleanDiz, KeepsTheTextAndDropsWhatNoRowShows) {
  const struct {
    const char* what;
    // A std::string and not a C string, so that the zero byte case, built with its length of 3,
    // reaches clean_diz whole.
    std::string raw;
    Lines lines;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF, CR and no end", "one\ntwo\rthree", {"one", "two", "three"}},
      {"LF CR is two ends", "one\n\rtwo", {"one", "", "two"}},
      {"code page 437 kept",
       "\xC9\xCD\xBB caf\x82 \xDB\xB2\xB1\xB0",
       {"\xC9\xCD\xBB caf\x82 \xDB\xB2\xB1\xB0"}},
      {"controls become blanks",
       "a\tb\x01"
       "c\x1b[1md\x7f"
       "e",
       {"a b c [1md e"}},
      {"a zero byte too", std::string("a\0b", 3), {"a b"}},
      {"trailing blanks and controls cut", "text \t \x1a\r\n", {"text"}},
      {"leading blanks kept", "   art\r\n", {"   art"}},
      {"blank lines at both ends",
       "\r\n  \r\n\tfirst\r\n\r\nlast\r\n \r\n\x1a",
       {" first", "", "last"}},
      {"nothing but blanks", " \r\n\t\r\n\x1a", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_diz(c.raw), c.lines) << c.what;
}

TEST(CleanDiz, UsesTheFirstTenLinesThatCount) {
  std::string raw = "\r\n\r\n";  // blank lines before the first do not count
  // The \x07 becomes a blank and is then cut as a trailing one, so the expected lines carry no
  // trace of it.
  for (int i = 1; i <= 12; ++i) raw += "line " + std::to_string(i) + "\x07\r\n";
  const Lines lines = clean_diz(raw);
  // Stops the test here on a wrong count, since front() and back() need a line to exist.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.front(), "line 1");
  EXPECT_EQ(lines.back(), "line 10");
  // A blank tenth line is a trailing blank line too.
  EXPECT_EQ(clean_diz("1\n2\n3\n4\n5\n6\n7\n8\n9\n\n11\n"),
            (Lines{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

// Columns:  NAME.EXT     + 44 characters of description.
const std::string k44 = "Forty-four characters, exactly enough: 44 ch";

TEST(UploadLines, EveryLineIsOneListingRow) {
  // The expected rows below are padded and cut by hand for these widths, so a change of either
  // constant must stop the build until the table is redone.
  static_assert(kNameColumns == 13 && kLineDescription == 44);
  // The cases around columns 44 and 45 prove nothing unless this text fills a row exactly.
  ASSERT_EQ(k44.size(), 44u);
  const std::string blanks(13, ' ');
  const struct {
    const char* what;
    std::string name;
    Lines description;
    // A wrapped line goes on under the description, behind 13 blanks. In the D.ZIP case "dog" ends
    // at column 43 and "and" would end at 47, so the cut falls on the blank at 44.
    Lines lines;
  } cases[] = {
      {"one line", "ALPHA.ZIP", {"Alpha archiver 2.1"}, {"ALPHA.ZIP    Alpha archiver 2.1"}},
      {"a full name", "ABCDEFGH.ZIP", {"x"}, {"ABCDEFGH.ZIP x"}},
      {"44 kept", "A.ZIP", {k44, k44}, {"A.ZIP        " + k44, blanks + k44}},
      {"art kept as it stands",
       "ART.ZIP",
       {"\xC9\xCD\xCD\xBB  ACME", "\xBA  \xBA   cool   tool  ", "    indented"},
       {"ART.ZIP      \xC9\xCD\xCD\xBB  ACME", blanks + "\xBA  \xBA   cool   tool",
        blanks + "    indented"}},
      {"the named line starts at its first character",
       "B.ZIP",
       {"      centred title", "   next"},
       {"B.ZIP        centred title", blanks + "   next"}},
      {"blank lines dropped",
       "C.ZIP",
       {"", "  ", "first", "", "   ", "second"},
       {"C.ZIP        first", blanks + "second"}},
      {"wrapped at the last blank that fits",
       "D.ZIP",
       {"The quick brown fox jumps over the lazy dog and then runs far away"},
       {"D.ZIP        The quick brown fox jumps over the lazy dog",
        blanks + "and then runs far away"}},
      {"a blank at column 45 cuts after 44",
       "E.ZIP",
       {k44 + " next"},
       {"E.ZIP        " + k44, blanks + "next"}},
      {"the blanks of the cut go",
       "F.ZIP",
       {"word    " + std::string(40, 'y') + "    tail"},
       {"F.ZIP        word", blanks + std::string(40, 'y'), blanks + "tail"}},
      {"no blank: cut at 44",
       "G.ZIP",
       {std::string(100, 'z')},
       {"G.ZIP        " + std::string(44, 'z'), blanks + std::string(44, 'z'),
        blanks + std::string(12, 'z')}},
      {"an indent is no place to wrap",
       "H.ZIP",
       {"line", "    " + std::string(50, 'w')},
       {"H.ZIP        line", blanks + "    " + std::string(40, 'w'),
        blanks + std::string(10, 'w')}},
      {"an indent as wide as a row goes",
       "K.ZIP",
       {"line", std::string(50, ' ') + "far out"},
       {"K.ZIP        line", blanks + "far out"}},
      {"no description: the default", "I.TXT", {}, {"I.TXT        No description available"}},
      {"only blank lines: the default",
       "J.TXT",
       {" ", ""},
       {"J.TXT        No description available"}},
  };
  for (const auto& c : cases) {
    const Lines lines = upload_lines(c.name, c.description, "No description available");
    EXPECT_EQ(lines, c.lines) << c.what;
    // The listing shows a file whose first block is not blank, and each row holds 44.
    ASSERT_FALSE(lines.empty()) << c.what;
    // Index 13 is the first column after the name field; at() throws if the row ends before it.
    // Only the first row is held to this, as later rows may keep an indent.
    EXPECT_NE(lines.front().at(kNameColumns), ' ') << c.what;
    for (const std::string& line : lines) {
      // At most 13 + 44 = 57 bytes, one byte to a column.
      EXPECT_LE(line.size(), kNameColumns + kLineDescription) << c.what;
    }
  }
}

TEST(UploadLines, TheDefaultIsLaidOutLikeADescription) {
  // The two leading blanks must go before the width is measured: "Uploaded" to "description" is
  // exactly 44 characters, and with the indent counted "description" would move to the second row.
  EXPECT_EQ(upload_lines("A.ZIP", {}, "  Uploaded by a caller who gave no description of the file"),
            (Lines{"A.ZIP        Uploaded by a caller who gave no description",
                   "             of the file"}));
}

}  // namespace
}  // namespace quillet::uploads
