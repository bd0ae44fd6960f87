#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::platform {
namespace {

std::string fcb(std::string_view component) {
  FcbName out;
  if (!to_fcb(component, &out)) return "<refused>";
  return std::string(out.data(), out.size());
}

TEST(Wildcard, ComponentsExpandIntoFcbFields) {
  const struct {
    std::string_view component;
    std::string_view fcb;
  } cases[] = {
      {"test.exe", "TEST    EXE"},
      {"*", "????????   "},
      {"*.*", "???????????"},
      {"a*b.c", "A???????C  "},  // text after "*" in a field is dropped
      {"fi?es.b*", "FI?ES   B??"},
      {"ABCDEFGHIJ.TXT", "ABCDEFGHTXT"},  // DOS cuts a long base at eight
      {"name.text", "NAME    TEX"},
      {"AB .T", "AB      T  "},  // the blank is a character, equal to padding
      {"name.", "NAME       "},
      {"", "           "},
      {"a.b.c", "<refused>"},
  };
  for (const auto& c : cases) EXPECT_EQ(fcb(c.component), c.fcb) << c.component;
}

TEST(Wildcard, FieldsMatchSeparately) {
  const struct {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  } cases[] = {
      {"*", "TEST.EXE", false},  // "*" alone leaves the extension blank
      {"*", "TEST", true},
      {"*.*", "TEST", true},
      {"*.*", "TEST.EXE", true},
      {"t?st.*", "TEST.EXE", true},
      {"?", "AB", false},
      {"????", "AB", true},  // "?" also matches blank padding
      {"*.E?", "X.EXE", false},
      {"*.EX?", "X.EX", true},
      {"files.bbs", "FILES.BBS", true},
      {"files.bb", "FILES.BBS", false},
      {"abcdefghij.txt", "ABCDEFGH.TXT", true},
  };
  for (const auto& c : cases) {
    FcbName p, n;
    ASSERT_TRUE(to_fcb(c.pattern, &p));
    ASSERT_TRUE(visible_name(c.name, &n)) << c.name;
    EXPECT_EQ(fcb_matches(p, n), c.matches) << c.pattern << " vs " << c.name;
  }
}

TEST(Wildcard, OnlyValidEightThreeNamesAreVisible) {
  const struct {
    std::string_view host;
    std::string_view dos;  // "" when invisible
  } cases[] = {
      {"readme.txt", "README.TXT"},
      {"Files.Bbs", "FILES.BBS"},
      {"x{1}~!.$#@", "X{1}~!.$#@"},
      {"M\xC3\xBCll", "M\x81LL"},  // UTF-8 u-umlaut is 0x81 in code page 437, kept as it is
      {"longfilename.txt", ""},
      {"abc.html", ""},
      {".profile", ""},
      {"name.", ""},
      {"a.b.c", ""},
      {"ab cd", ""},
      {"a+b", ""},
      {"\xE6\x97\xA5\xE6\x9C\xAC", ""},  // no code page 437 form
      {"bad\xFF", ""},                   // not UTF-8
  };
  for (const auto& c : cases) {
    FcbName out;
    const bool visible = visible_name(c.host, &out);
    EXPECT_EQ(visible ? fcb_to_name(out) : std::string(), c.dos) << c.host;
  }
}

}  // namespace
}  // namespace quillet::platform
