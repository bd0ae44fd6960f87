/*
 * Loads manifests with load_manifest and checks either the Manifest it fills in or the error it
 * gives. Nearly all of them are written into a temporary directory first, and the expected paths
 * and messages are built from that directory's name. The accepted ones show how paths, drive
 * letters and defaults end up in the areas; the refused ones show which line is blamed and how
 * clashes between outputs, lists and the manifest itself are found. Some tests need real files and
 * links beside the manifest, because a clash can depend on which file a name leads to.
 */
#include "cli/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.h"

namespace quillet::cli {
namespace {

using quillet::testing::TempDir;

// Drive directories and outputs become full paths under the manifest's directory, while a list
// stays as it was written. An area's line is that of its [[area]] header, counted from 1, blank
// lines included: here 5 and 11.
TEST(Manifest, AreasWithDrivesAndPathsTakenAgainstTheManifest) {
  TempDir d;
  // Has to be there before the load: the second area's output is just "lists", and it gets
  // FILES.LST added because it names a directory.
  std::filesystem::create_directory(d.file("lists"));
  // The DOS paths stand in single quotes, where TOML leaves a backslash as it is; in double quotes
  // it would start an escape.
  d.write("areas.toml",
          "[drives]\n"
          "F = \"/srv/bbs\"\n"
          "g = \"rel\"\n"
          "\n"
          "[[area]]\n"
          "name = \"tools95\"\n"
          "list = 'f:\\kestrel\\files.bbs'\n"
          "dir = 'f:\\kestrel\\'\n"
          "output = \"lists/tools95.lst\"\n"
          "\n"
          "[[area]]\n"
          "list = 'one/files.bbs'\n"
          "dir = 'one/'\n"
          "output = \"lists\"\n");
  Manifest m;
  std::string error;
  ASSERT_TRUE(load_manifest(d.file("areas.toml"), &m, &error)) << error;
  EXPECT_EQ(m.base_dir, d.path());
  EXPECT_EQ(m.drives.at('F'), "/srv/bbs");
  EXPECT_EQ(m.drives.at('G'), d.path() + "/rel");  // relative to the manifest, upper-cased
  // Stops the test on a wrong count, since the lines below index both areas.
  ASSERT_EQ(m.areas.size(), 2u);
  EXPECT_EQ(m.areas[0].line, 5);
  EXPECT_EQ(m.areas[0].name, "tools95");
  EXPECT_EQ(m.areas[0].list, "f:\\kestrel\\files.bbs");
  EXPECT_EQ(m.areas[0].output, d.path() + "/lists/tools95.lst");
  EXPECT_EQ(m.areas[1].line, 11);
  EXPECT_EQ(m.areas[1].list, "one/files.bbs");  // keeps its short form for the field
  EXPECT_EQ(m.areas[1].output, d.path() + "/lists/FILES.LST");  // a directory: its FILES.LST
}

// Each row holds one mistake and the line it must be reported on. Only the manifest is on the disk
// here, so the clashes have to be found from the names: "./x/../a.lst" comes down to a.lst though
// there is no x, and A.BBS meets the list a.bbs in spite of its case.
TEST(Manifest, EveryProblemIsNamedByItsLine) {
  const std::string area = "[[area]]\nlist = 'a.bbs'\ndir = 'a/'\noutput = 'a.lst'\n";
  const struct {
    std::string text;
    std::string error;  // after "<path> "
  } cases[] = {
      {"[[area]]\nlist = 'a.bbs'\ndir = 'a/'\nouput = 'a.lst'\n",
       "line 4: unknown key \"ouput\" in [[area]]"},
      {"title = 'x'\n" + area, "line 1: unknown key \"title\""},
      {"[[area]]\ndir = 'a/'\noutput = 'a.lst'\n", "line 1: [[area]] has no list = ..."},
      {area + "\n[[area]]\nlist = 'b.bbs'\noutput = 'b.lst'\n",
       "line 6: [[area]] has no dir = ..."},
      {"[[area]]\nlist = 'a.bbs'\ndir = 'a/'\n", "line 1: [[area]] has no output = ..."},
      {"[[area]]\nlist = 'a.bbs'\ndir = 'a/'\noutput = '-'\n",
       "line 4: output cannot be - (standard output) in a manifest"},
      {area + "[[area]]\nlist = 'b.bbs'\ndir = 'b/'\noutput = './x/../a.lst'\n",
       "line 8: output %D/a.lst is also the output of the area on line 1"},
      {area + "[[area]]\nlist = 'b.bbs'\ndir = 'b/'\noutput = 'A.BBS'\n",
       "line 8: output %D/A.BBS is the list of the area on line 1"},
      {"[[area]]\nlist = '" + std::string(64, 'x') + "'\ndir = 'a/'\noutput = 'a.lst'\n",
       "line 2: list is 64 characters long; a list name is cut at 63"},
      {"[[area]]\nlist = 'a.bbs'\ndir = '" + std::string(78, 'x') + "'\noutput = 'a.lst'\n",
       "line 3: dir is 78 characters long in code page 437; the field holds 77"},
      {"[[area]]\nlist = 'a\xe2\x82\xac.bbs'\ndir = 'a/'\noutput = 'a.lst'\n",
       "line 2: list: \"\xe2\x82\xac\" has no code page 437 form"},
      {"[[area]]\nlist = 3\ndir = 'a/'\noutput = 'a.lst'\n", "line 2: list must be a string"},
      {"[drives]\nFF = '/x'\n" + area, "line 2: unknown key \"FF\" in [drives]"},
      // A NUL would cut the path where the host reads it: two outputs could be one file.
      {"[[area]]\nlist = 'a.bbs'\ndir = 'a/'\noutput = \"o\\u0000x.lst\"\n",
       "line 4: output holds a NUL character"},
      {"[drives]\nF = \"/srv\\u0000/bbs\"\n" + area, "line 2: drive F holds a NUL character"},
      {"[[area]]\nlist = ''\ndir = 'a/'\noutput = 'a.lst'\n", "line 2: list is empty"},
      {"[drives]\nf = '/srv/a'\nF = '/srv/b'\n" + area,
       "line 3: drive F is named twice in [drives] (also on line 2)"},
      {"[drives]\nF = '/srv/a'\nf = '/srv/b'\n" + area,
       "line 3: drive F is named twice in [drives] (also on line 2)"},
      {"[[area]]\nlist = 'a.bbs'\ndir = 'a/'\noutput = 'm.toml'\n",
       "line 4: output %D/m.toml is the manifest"},
      {"[area]\nlist = 'a.bbs'\n", "line 1: area must be a table written [[area]]"},
      {area + "list = 'again'\n", "line 5: "},    // TOML: key defined twice
      {"[[area]\nlist = 'a.bbs'\n", "line 1: "},  // TOML syntax
      {"[[area]]\nlist = 'a.bbs\ndir = 'a/'\noutput = 'a.lst'\n", "line 2: "},  // unclosed
      {area + "date = 'today'\n", "line 5: date must be \"run\" or \"file\""},
      {area + "encoding = 'latin-1'\n", "line 5: encoding must be \"cp437\" or \"utf-8\""},
      {area + "encoding = true\n", "line 5: encoding must be a string"},
      {"[defaults]\ndate = 1\n" + area, "line 2: date must be a string"},
      {"[defaults]\njobs = 4\n" + area, "line 2: unknown key \"jobs\" in [defaults]"},
      {"[defaults]\nlist = 'a.bbs'\n" + area, "line 2: unknown key \"list\" in [defaults]"},
      {"defaults = 'utf-8'\n" + area, "line 1: defaults must be a table: [defaults]"},
      {area + "max_not_found = 150\n", "line 5: max_not_found must be a number from 0 to 100"},
      {area + "max_not_found = '20'\n", "line 5: max_not_found must be a number from 0 to 100"},
      {"[defaults]\nmax_not_found = nan\n" + area,
       "line 2: max_not_found must be a number from 0 to 100"},
      {area + "backup = 'yes'\n", "line 5: backup must be true or false"},
      {"[defaults]\nadd = 1\n" + area, "line 2: add must be true or false"},
  };
  for (const auto& c : cases) {
    // A directory of its own for each row, so no file of one row can play a part in the next.
    TempDir d;
    d.write("m.toml", c.text);
    Manifest m;
    std::string error;
    EXPECT_FALSE(load_manifest(d.file("m.toml"), &m, &error)) << c.text;
    std::string expected = d.file("m.toml") + " " + c.error;
    // %D stands for the temporary directory, whose name is known only now. Only the first one is
    // replaced; no row has two.
    if (const auto at = expected.find("%D"); at != std::string::npos)
      expected.replace(at, 2, d.path());
    EXPECT_EQ(error.substr(0, expected.size()), expected) << c.text;
  }
}

// Shows the three places an option can end up: taken from [defaults], given by the area itself, or
// left unset when neither names it.
TEST(Manifest, AreasTakeTheirOptionsFromDefaultsUnlessTheyGiveTheirOwn) {
  TempDir d;
  d.write("areas.toml",
          "[[area]]\n"  // before [defaults]: TOML tables have no order, every area inherits
          "list = 'a.bbs'\n"
          "dir = 'a/'\n"
          "output = 'a.lst'\n"
          "\n"
          "[defaults]\n"
          "encoding = 'utf-8'\n"
          "date = 'file'\n"
          "max_not_found = 20\n"
          "backup = true\n"
          "add = true\n"
          "\n"
          "[[area]]\n"
          "list = 'b.bbs'\n"
          "dir = 'b/'\n"
          "output = 'b.lst'\n"
          "date = 'run'\n"
          "encoding = 'cp437'\n"
          "max_not_found = 12.5\n"
          "backup = false\n"
          "add = false\n");
  Manifest m;
  std::string error;
  ASSERT_TRUE(load_manifest(d.file("areas.toml"), &m, &error)) << error;
  ASSERT_EQ(m.areas.size(), 2u);
  // The first area names no option, so each value checked for it comes from [defaults].
  EXPECT_EQ(m.areas[0].choices.date, DateColumn::kFile);
  EXPECT_EQ(m.areas[0].choices.encoding, ListEncoding::kUtf8);
  EXPECT_EQ(m.areas[1].choices.date, DateColumn::kRun);
  EXPECT_EQ(m.areas[1].choices.encoding, ListEncoding::kCp437);
  EXPECT_EQ(m.areas[0].max_not_found, 20.0);
  EXPECT_EQ(m.areas[0].backup, true);
  EXPECT_EQ(m.areas[1].max_not_found, 12.5);
  // A false of the area's own beats the true in [defaults], so false must not be treated as if the
  // key were missing.
  EXPECT_EQ(m.areas[1].backup, false);
  EXPECT_EQ(m.areas[0].add, true);
  EXPECT_EQ(m.areas[1].add, false);

  // Loaded into the same Manifest on purpose of the checks below: areas[0] still has every option
  // set from the first load, so they pass only if loading replaces the old areas and does not add
  // to them.
  d.write("plain.toml", "[[area]]\nlist = 'a.bbs'\ndir = 'a/'\noutput = 'a.lst'\n");
  ASSERT_TRUE(load_manifest(d.file("plain.toml"), &m, &error)) << error;
  EXPECT_EQ(m.areas[0].choices.date, std::nullopt);  // the command line or the default decides
  EXPECT_EQ(m.areas[0].choices.encoding, std::nullopt);
  EXPECT_EQ(m.areas[0].max_not_found, std::nullopt);
  EXPECT_EQ(m.areas[0].backup, std::nullopt);
  EXPECT_EQ(m.areas[0].add, std::nullopt);
}

// The list is written with a drive letter and in lower case, the output as a host path, and both
// lead to bbs/FILES.BBS. The output is blamed by its own line, 6, and the area by its header's, 3.
TEST(Manifest, OutputThatIsAListThroughADrive) {
  TempDir d;
  // The file has to exist under its upper-case name, so that f:\files.bbs can be found as the file
  // the output names.
  d.write("bbs/FILES.BBS", "x");
  d.write("m.toml",
          "[drives]\nF = 'bbs'\n[[area]]\nlist = 'f:\\files.bbs'\ndir = 'f:\\'\n"
          "output = 'bbs/FILES.BBS'\n");
  Manifest m;
  std::string error;
  EXPECT_FALSE(load_manifest(d.file("m.toml"), &m, &error));
  EXPECT_EQ(error, d.file("m.toml") + " line 6: output " + d.path() +
                       "/bbs/FILES.BBS is the list of the area on line 3");
}

// Lists are found the way the run finds them (DOS's case rules, drive letters, links), outputs
// are host paths; one file under two spellings is refused.
TEST(Manifest, AnOutputThatIsAListUnderAnotherSpelling) {
  // Each pair names the one file a1/files.bbs in two ways.
  const struct {
    std::string list, output;
  } cases[] = {
      {"A1/FILES.BBS", "a1/files.bbs"},     // another case of the directory and the name
      {"f:\\files.bbs", "a1/files.bbs"},    // a drive letter
      {"a1/files.bbs", "hard.bbs"},         // a hard link
      {"a1/files.bbs", "link.bbs"},         // a symbolic link
      {"a1/files.bbs", "a1dir/files.bbs"},  // a link to its directory
  };
  for (const auto& c : cases) {
    TempDir d;
    d.write("a1/files.bbs", "x");
    // Two names for one file, with neither pointing to the other: comparing the paths, even with
    // links followed, would not show that they are the same.
    std::filesystem::create_hard_link(d.file("a1/files.bbs"), d.file("hard.bbs"));
    // The target is relative to the directory that holds the link, not to the current directory,
    // so it resolves wherever the temporary directory is.
    std::filesystem::create_symlink("a1/files.bbs", d.file("link.bbs"));
    std::filesystem::create_directory_symlink("a1", d.file("a1dir"));
    d.write("m.toml", "[drives]\nF = 'a1'\n[[area]]\nlist = '" + c.list +
                          "'\ndir = 'a1/'\noutput = '" + c.output + "'\n");
    Manifest m;
    std::string error;
    EXPECT_FALSE(load_manifest(d.file("m.toml"), &m, &error)) << c.list << " " << c.output;
    // The message gives the output as the manifest spells it, under the manifest's directory, and
    // not the file a link leads to.
    EXPECT_EQ(error, d.file("m.toml") + " line 6: output " + d.path() + "/" + c.output +
                         " is the list of the area on line 3");
  }
}

TEST(Manifest, UnreadableOrEmpty) {
  TempDir d;
  Manifest m;
  std::string error;
  EXPECT_FALSE(load_manifest(d.file("none.toml"), &m, &error));
  // Only the path and the colon are fixed; the reason after them is left open.
  EXPECT_EQ(error.rfind(d.file("none.toml") + ": ", 0), 0u) << error;
  // Valid TOML that holds no area is still refused, and with no line number, as no line is to
  // blame.
  d.write("empty.toml", "# nothing\n");
  EXPECT_FALSE(load_manifest(d.file("empty.toml"), &m, &error));
  EXPECT_EQ(error, d.file("empty.toml") + ": no [[area]] in the manifest");
}

// What is no manifest is refused before the TOML parser sees it: too large (a device that never
// ends as well), or nested so deep that parsing it would exhaust the stack.
TEST(Manifest, TooLargeOrTooDeepIsNoManifest) {
  const std::string area = "[[area]]\nlist = 'a.bbs'\ndir = 'a/'\noutput = 'a.lst'\n";
  // Becomes a key of 50,001 parts, far beyond the 32 levels allowed. It is tried both as a key and
  // as a table header, since each part of a dotted name is one level deeper.
  std::string dotted = "x";
  for (int i = 0; i < 50'000; ++i) dotted += ".x";
  const struct {
    std::string text;
    std::string error;  // after "<path>"
  } cases[] = {
      {area + "# " + std::string(1024 * 1024, 'x') + "\n", ": not a manifest: larger than 1 MB"},
      {area + dotted + " = 1\n", " line 5: not a manifest: nested deeper than 32 levels"},
      {area + "\n\n[" + dotted + "]\n", " line 7: not a manifest: nested deeper than 32 levels"},
      {area + "x = " + std::string(50'000, '[') + std::string(50'000, ']') + "\n",
       " line 5: not a manifest: nested deeper than 32 levels"},
      {area + "x = {a = {b = {c = " + std::string(40, '{') + "}}}\n",
       " line 5: not a manifest: nested deeper than 32 levels"},
  };
  for (const auto& c : cases) {
    TempDir d;
    d.write("m.toml", c.text);
    Manifest m;
    std::string error;
    EXPECT_FALSE(load_manifest(d.file("m.toml"), &m, &error)) << c.error;
    // Compared whole, unlike the errors above, so nothing may follow the reason. The size error
    // has no line number; the depth errors have one.
    EXPECT_EQ(error, d.file("m.toml") + c.error);
  }
  Manifest m;
  std::string error;
  // This device gives zero bytes without end, so the call returns only if reading stops at the
  // limit by itself.
  EXPECT_FALSE(load_manifest("/dev/zero", &m, &error));
  EXPECT_EQ(error, "/dev/zero: not a manifest: larger than 1 MB");

  // Deep enough for any manifest, and dots and brackets in strings and comments count for
  // nothing: this one loads.
  TempDir d;
  // The comment has more than 32 dotted parts and the name holds 40 brackets and 40 dots, so
  // counting either would refuse the file. The values use all four of TOML's string forms, and the
  // depth count has to find the end of each one correctly.
  d.write("m.toml",
          "# a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.a.b.c.d.e.f.g.h.i.j\n"
          "[[area]]\nname = '" +
              std::string(40, '[') + std::string(40, '.') +
              "'\nlist = \"a.bbs\"\ndir = '''a/'''\noutput = \"\"\"a.lst\"\"\"\n");
  EXPECT_TRUE(load_manifest(d.file("m.toml"), &m, &error)) << error;
}

}  // namespace
}  // namespace quillet::cli
