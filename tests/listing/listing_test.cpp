// The listing model on its own (rows written out by hand), and against the screen procedure on
// a table of hand cases: the same listing bytes, and line by line the same record of name,
// blocks and size text the procedure keeps in FILES2.DBF.
#include "listing/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "support/listing.h"
#include "support/listing_differential.h"
#include "support/process.h"

namespace quillet::testing {
namespace {

using listing::ListingModel;
using listing::Lookup;

const platform::CalendarDate kToday{1997, 3, 15};

// The rows of `lines` (each cut and padded to 254 as the import does) against `dir`.
struct ModelRun {
  std::string listing;
  std::vector<Lookup> lookups;
  std::vector<std::string> sizes;
  listing::ListingCounts counts;
};
ModelRun run_model(const TempDir& base, const std::string& dir,
                   const std::vector<std::string>& lines) {
  const platform::DriveMap drives;
  platform::HostFiles files(base.fd(), drives);
  ListingModel model(files, dir, kToday);
  ModelRun run;
  for (const std::string& l : lines) {
    const listing::ListedLine& line = model.next(l);
    run.lookups.push_back(line.lookup);
    run.sizes.push_back(line.size);
    model.append_rows(&run.listing);
  }
  run.counts = model.counts();
  return run;
}

std::string line(const std::string& name, const std::string& description) {
  return pad(name, 12) + " " + description;
}

TEST(ListingModel, RowsOfTheWorkedExample) {
  const TempDir base;
  base.write("files/ALPHA.ZIP", std::string(512, 'x'));
  const ModelRun r = run_model(
      base, "files",
      {line("ALPHA.ZIP", pad("First line of the description", 44) + "continued on a second line"),
       line("BETA.TXT", "Only one line")});
  const std::string expected = listing_of({
      "ALPHA.ZIP         512 03-15-97 First line of the description               ",
      "                               continued on a second line                  ",
      "BETA.TXT     NotFound 03-15-97 Only one line                               ",
  });
  EXPECT_EQ(r.listing, expected);
  EXPECT_EQ(r.listing.size(), 229u);
  EXPECT_EQ(r.lookups, (std::vector<Lookup>{Lookup::kFound, Lookup::kNotFound}));
}

// A block is blank when every character is a blank, whatever its length and wherever the one
// other character stands; a tab or a NUL is no blank.
TEST(ListingModel, BlankIsBlanksOnly) {
  for (std::size_t length = 0; length <= 44; ++length) {
    const std::string blanks(length, ' ');
    EXPECT_TRUE(listing::blank(blanks)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char c : {'x', '\t', '\0'}) {
        std::string text = blanks;
        text[at] = c;
        EXPECT_FALSE(listing::blank(text))
            << static_cast<int>(c) << " at " << at << " of " << length;
      }
    }
  }
}

TEST(ListingModel, BlocksChainsLeftOutAndContinuationLines) {
  const TempDir base;
  base.write("files/A.ZIP", "abc");
  const std::string b1 = pad("one", 44), b2 = pad("two", 44), b3 = pad("three", 44);
  const std::string blank44(44, ' ');
  const ModelRun r =
      run_model(base, "files\\",
                {
                    line("A.ZIP", b1 + blank44 + b3),  // a blank second block ends the chain
                    line("B.ZIP", blank44 + b2),       // a blank first block leaves the line out
                    line("", b1 + b2),                 // a continuation of the entry above
                    // Six blocks, the sixth holding the 21 characters of columns 234 to 254.
                    line("a.zip", b1 + b2 + b3 + b1 + b2 + std::string(30, 'z')),
                    "short",  // shorter than column 14: no description, left out
                });
  const std::string cont(31, ' ');
  EXPECT_EQ(r.listing, listing_of({
                           "A.ZIP               3 03-15-97 " + b1,
                           cont + b1,
                           cont + b2,
                           "a.zip               3 03-15-97 " + b1,
                           cont + b2,
                           cont + b3,
                           cont + b1,
                           cont + b2,
                           cont + pad(std::string(21, 'z'), 44),
                       }));
  EXPECT_EQ(r.counts.lines, 5);
  EXPECT_EQ(r.counts.rows, 9);
  EXPECT_EQ(r.counts.files_listed, 2);
  EXPECT_EQ(r.counts.left_out, 2);
  EXPECT_EQ(r.counts.continuations, 1);
  EXPECT_EQ(r.counts.looked_up, 2);
  EXPECT_EQ(r.counts.not_found, 0);
}

TEST(ListingModel, WhatTheLookupOfANameComesTo) {
  const TempDir base;
  base.write("files/ALPHA.ZIP", std::string(70, 'x'));
  base.write("files/beta.txt", std::string(9, 'x'));
  std::filesystem::create_directory(base.file("files/SUB"));
  const struct {
    const char* name;
    Lookup lookup;
    const char* size;
  } cases[] = {
      {"ALPHA.ZIP", Lookup::kFound, "      70"},
      {"alpha.zip", Lookup::kFound, "      70"},   // DOS names are case-insensitive
      {"BETA.TXT", Lookup::kFound, "       9"},    // the host's lower-case name, in the 8.3 view
      {"SUB", Lookup::kFound, "       0"},         // a directory is found, with size 0
      {"ALPHA.*", Lookup::kNotFound, "NotFound"},  // found ALPHA.ZIP, which "ALPHA.*" is not
      {"ALPHA", Lookup::kNotFound, "NotFound"},    // no such file: a name is no prefix search
      {"ALPHA.ZIPPED", Lookup::kNotFound, "NotFound"},
      {"..\\ALPHA.ZIP", Lookup::kNotLookedUp, "NotFound"},
      {"files\\A.ZIP", Lookup::kNotLookedUp, "NotFound"},
  };
  for (const auto& c : cases) {
    const ModelRun r = run_model(base, "files", {line(c.name, "text")});
    EXPECT_EQ(r.lookups.at(0), c.lookup) << c.name;
    EXPECT_EQ(r.sizes.at(0), c.size) << c.name;
  }
}

// A blank name searches the directory alone, which finds nothing: its size (never shown) is
// the size of the last file any line found, or 0 before the first.
TEST(ListingModel, ABlankNameTakesTheSizeOfTheLastMatch) {
  const TempDir base;
  base.write("files/ALPHA.ZIP", std::string(70, 'x'));
  const ModelRun r = run_model(base, "files",
                               {line("", "a"), line("ALPHA.ZIP", "b"), line("NOSUCH.ZIP", "c"),
                                line("", "d"), line("..\\X", "e"), line("", "f")});
  EXPECT_EQ(r.sizes, (std::vector<std::string>{"       0", "      70", "NotFound", "      70",
                                               "NotFound", "      70"}));
}

// The procedure is the reference: each case runs the screen procedure and the model on the
// same area, and both must give the same listing and the same records.
TEST(ListingDifferential, HandCases) {
  const std::string b44 = pad("a description block of forty-four characters", 44);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // under files/; "/" ends a directory
    std::string list;
    std::string dir = "files";
  } cases[] = {
      {"plain lines, CR LF",
       {{"A.ZIP", "12345"}},
       list_line("A.ZIP", "found") + list_line("B.ZIP", "missing")},
      {"lone CR, lone LF, a last line without end",
       {{"A.ZIP", "1"}},
       list_line("A.ZIP", "cr", "\r") + list_line("A.ZIP", "lf", "\n") +
           list_line("A.ZIP", "x", "")},
      {"0x1A ends the data, NUL bytes drop out",
       {{"A.ZIP", "1"}},
       list_line(std::string("A.\0ZIP", 6), "one") + list_line("A.ZIP", "two\x1a") +
           list_line("A.ZIP", "never")},
      {"case twins and lower-case names",
       {{"alpha.zip", "1"}, {"ALPHA.ZIP", "22"}, {"Beta.Txt", ""}},
       list_line("ALPHA.ZIP", "x") + list_line("alpha.zip", "y") + list_line("BETA.TXT", "z")},
      {"long host names, no 8.3 name",
       {{"a-very-long-name.zip", "1"}, {"LONGNAME.ZIP", "4"}},
       list_line("a-very-long-name.zip", "") + list_line("A-VERY-L", "x") +
           list_line("LONGNAME.ZIP", "y")},
      {"wildcards",
       {{"A1.ZIP", "1"}, {"A2.ZIP", "22"}},
       list_line("A*.ZIP", "x") + list_line("A?.ZIP", "y") + list_line("*.*", "z") +
           list_line("", "continues")},
      {"subdirectories and names that leave the directory",
       {{"SUB/", ""}, {"SUB/IN.ZIP", "3"}},
       list_line("SUB", "a dir") + list_line("SUB\\IN.ZIP", "x") + list_line("..", "y") +
           list_line(".", "z") + list_line("C:IN.ZIP", "w")},
      {"blank names after failed, wildcard and never-looked-up searches",
       {{"BIG.ZIP", std::string(1234, 'b')}},
       list_line("", "before any match") + list_line("BIG.ZIP", "found") +
           list_line("NONE.ZIP", "failed") + list_line("", "after a failure") +
           list_line("B*.*", "wild") + list_line("", "after the wildcard") +
           list_line("..\\BIG.ZIP", "never") + list_line("", "after it")},
      {"left out, chain ends, the sixth block, cut lines",
       {{"A.ZIP", "1"}},
       list_line("A.ZIP", std::string(44, ' ') + b44) +
           list_line("A.ZIP", b44 + std::string(44, ' ') + b44) +
           list_line("A.ZIP", b44 + b44 + b44 + b44 + b44 + std::string(60, 'q')) +
           list_line("", std::string(44, ' ')) + "A.ZIP\r\n" + "\r\n"},
      {"bytes above 0x7F, tabs and a name into column 13",
       {{"A.ZIP", "1"}},
       list_line("\x8e\x99.ZIP", "\xe4\xf6\xfc \x80\xff") + "A.ZIP\tTAB    x\r\n" +
           "A.ZIPXXXXXXXXDESC\r\n"},
      {"a directory typed with a separator", {{"A.ZIP", "1"}}, list_line("A.ZIP", "x"), "files/"},
      {"a directory that is not there",
       {},
       list_line("A.ZIP", "x") + list_line("", "y"),
       "nosuch\\"},
      {"an empty list", {}, ""},
  };
  for (const auto& c : cases) {
    const TempDir base, work;
    std::filesystem::create_directory(base.file("files"));
    for (const auto& [name, bytes] : c.files) {
      if (name.back() == '/') {
        std::filesystem::create_directory(base.file("files/" + name));
      } else {
        base.write("files/" + name, bytes);
      }
    }
    base.write("files.bbs", c.list);
    DifferentialArea area;
    area.base_fd = base.fd();
    area.work_fd = work.fd();
    area.work_path = work.path();
    area.list = "files.bbs";
    area.dir = c.dir;
    area.today = kToday;
    const DifferentialSide procedure = procedure_side(area);
    const DifferentialSide model = model_side(area);
    ASSERT_EQ(procedure.exit_code, 0) << c.what;
    EXPECT_EQ(model.listing, procedure.listing) << c.what;
    EXPECT_EQ(model.records, procedure.records) << c.what;
  }
}

}  // namespace
}  // namespace quillet::testing
