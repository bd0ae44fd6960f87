// SET COLOR strings from the procedures and the operator, one per input line, applied in turn
// to one screen. After each, the standard, enhanced and unselected attributes (colour and
// monochrome) are compared with the colour-string rule applied to the text directly: parts in
// the order standard, enhanced, border, background, unselected; an empty part keeps the stored
// one; a string of only empty parts brings back the start colours.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/keyboard.h"
#include "console/print_device.h"
#include "console/screen.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "platform/listing_replacement.h"

namespace c = quillet::console;

namespace {

struct Description {
  bool not_empty = false, numeric = false;
  unsigned number = 0;  // low four bits of the leading digits' value
  unsigned bits = 0;
  bool white = false, intense = false, blink = false, underline = false, inverse = false;
  bool blank = false;
};

Description read_description(std::string_view s, std::size_t& i) {
  Description d;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    d.numeric = d.not_empty = true;
    d.number = (d.number * 10 + static_cast<unsigned>(s[i] - '0')) % 16;
  }
  for (; i < s.size() && s[i] != ',' && s[i] != '/'; ++i) {
    const char ch = s[i] >= 'a' && s[i] <= 'z' ? static_cast<char>(s[i] - 32) : s[i];
    if (ch == ' ') continue;
    d.not_empty = true;
    d.bits |= ch == 'B' ? 1 : ch == 'G' ? 2 : ch == 'R' ? 4 : 0;
    d.white |= ch == 'W';
    d.intense |= ch == '+';
    d.blink |= ch == '*';
    d.underline |= ch == 'U';
    d.inverse |= ch == 'I';
    d.blank |= ch == 'X';
  }
  return d;
}

struct Pair {
  Description fore, back;
  bool empty() const { return !fore.not_empty && !back.not_empty; }
};

Pair read_pair(std::string_view s, std::size_t& i) {
  Pair p;
  p.fore = read_description(s, i);
  if (i < s.size() && s[i] == '/') p.back = read_description(s, ++i);
  ++i;
  if (!p.back.numeric) {
    p.fore.intense |= p.back.intense;
    p.fore.blink |= p.back.blink;
    p.back.intense = p.back.blink = false;
  }
  return p;
}

unsigned attribute(const Pair& p, bool mono) {
  if (p.fore.numeric || p.back.numeric) {
    auto number = [](const Description& d) {
      return (d.number | d.bits | (d.intense ? 8 : 0)) % 16;
    };
    return number(p.back) * 16 + number(p.fore);
  }
  if (p.fore.blank || p.back.blank) return 0;
  const unsigned fore = p.fore.white ? 7 : p.fore.bits;
  unsigned back = p.back.white ? 7 : p.back.bits;
  if ((p.fore.inverse || p.back.inverse) && back == 0) back = 7;
  unsigned a = back * 16 + fore;
  if (p.fore.intense || p.back.intense) a |= 0x08;
  if (p.fore.blink || p.back.blink) a |= 0x80;
  if (mono && (p.fore.underline || p.back.underline)) a |= 0x01;
  return a;
}

// The attributes the stored pairs give, colour display first, then monochrome.
struct Attributes {
  unsigned standard[2] = {0x07, 0x07};
  unsigned enhanced[2] = {0x70, 0x70};
  unsigned unselected[2] = {0x70, 0x70};
};

void apply(std::string_view s, Attributes& a) {
  std::size_t i = 0;
  Pair standard, enhanced, unselected;
  bool any_single = false;
  if (!s.empty()) {
    standard = read_pair(s, i);
    if (i < s.size()) enhanced = read_pair(s, i);
    for (int single = 0; single < 2 && i < s.size(); ++single, ++i) {
      any_single |= read_description(s, i).not_empty;  // border, background
    }
    unselected = enhanced;
    if (i < s.size()) unselected = read_pair(s, i);
  }
  if (standard.empty() && enhanced.empty() && unselected.empty() && !any_single) {
    a = Attributes{};
    return;
  }
  for (int mono = 0; mono < 2; ++mono) {
    if (!standard.empty()) a.standard[mono] = attribute(standard, mono == 1);
    if (!enhanced.empty()) a.enhanced[mono] = attribute(enhanced, mono == 1);
    if (!unselected.empty()) a.unselected[mono] = attribute(unselected, mono == 1);
  }
}

// A screen with what it needs around it; nothing here is ever asked.
struct Unused final : c::KeyboardEvents, c::PrinterErrorPolicy {
  void interrupt() override { std::abort(); }
  [[noreturn]] void terminate(int) override { std::abort(); }
  [[noreturn]] void input_ended() override { std::abort(); }
  bool printer_error() override { std::abort(); }
};

struct ScreenParts {
  Unused unused;
  quillet::platform::DriveMap drives;
  quillet::platform::HostFiles files{AT_FDCWD, drives};
  quillet::platform::DosListing listing{files};
  quillet::values::Settings settings;
  quillet::values::RunState state;
  c::PrintDevice printer{listing, unused, unused, state};
  c::Keyboard keyboard{nullptr, unused};
  c::Screen screen{settings, keyboard, printer};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ScreenParts parts;
  c::Screen& screen = parts.screen;
  Attributes want;
  for (;;) {
    const std::size_t eol = input.find('\n');
    const std::string_view text = input.substr(0, eol);
    screen.set_colour(text);
    apply(text, want);
    if (screen.attribute() != want.standard[0]) std::abort();
    const int border = c::border_colour(screen.colour().border);
    if (border < 0 || border > 15) std::abort();
    for (const bool mono : {false, true}) {
      screen.set_monochrome(mono);
      if (screen.standard_attribute() != want.standard[mono] ||
          screen.enhanced_attribute() != want.enhanced[mono] ||
          screen.unselected_attribute() != want.unselected[mono]) {
        std::abort();
      }
    }
    screen.set_monochrome(false);
    if (eol == std::string_view::npos) break;
    input.remove_prefix(eol + 1);
  }
  return 0;
}
