#include "platform/key_decoder.h"

#include <charconv>

#include "platform/cp437.h"

namespace quillet::platform {
namespace {

// The PC keyboard's scan codes of the letters A to Z.
constexpr int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// A sequence's parameter bytes longer than this belong to nothing we decode.
constexpr std::size_t kMaxHeld = 16;

// The key a terminal's modifier parameter (1 + Shift 1 + Alt 2 + Ctrl 4) makes of a plain
// extended key, by the PC keyboard's own codes. Shift leaves the cursor keys as they are, as
// the PC's grey keys did.
int with_modifier(int key, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  const bool shift = bits & 1, alt = bits & 2, ctrl = bits & 4;
  if (key >= kKeyF1 && key < kKeyF1 + 10) {
    const int i = key - kKeyF1;
    return ctrl ? kKeyCtrlF1 + i : alt ? kKeyAltF1 + i : shift ? kKeyShiftF1 + i : key;
  }
  if (key == kKeyF11 || key == kKeyF12) {
    const int i = key - kKeyF11;
    return ctrl ? kKeyCtrlF11 + i : alt ? kKeyAltF11 + i : shift ? kKeyShiftF11 + i : key;
  }
  struct Forms {
    int plain, ctrl, alt;
  };
  static constexpr Forms kForms[] = {
      {kKeyHome, kKeyCtrlHome, kKeyAltHome},    {kKeyUp, kKeyCtrlUp, kKeyAltUp},
      {kKeyPgUp, kKeyCtrlPgUp, kKeyAltPgUp},    {kKeyLeft, kKeyCtrlLeft, kKeyAltLeft},
      {kKeyRight, kKeyCtrlRight, kKeyAltRight}, {kKeyEnd, kKeyCtrlEnd, kKeyAltEnd},
      {kKeyDown, kKeyCtrlDown, kKeyAltDown},    {kKeyPgDn, kKeyCtrlPgDn, kKeyAltPgDn},
      {kKeyIns, kKeyCtrlIns, kKeyAltIns},       {kKeyDel, kKeyCtrlDel, kKeyAltDel},
  };
  for (const Forms& f : kForms) {
    if (f.plain == key) return ctrl ? f.ctrl : alt ? f.alt : key;
  }
  return key;
}

// The key of a letter that ends a cursor or function-key sequence: A-D arrows, H/F Home/End,
// P-S F1-F4; 0 when the letter names no key.
int letter_key(std::uint8_t final_byte) {
  switch (final_byte | 0x20) {  // either case
    case 'a':
      return kKeyUp;
    case 'b':
      return kKeyDown;
    case 'c':
      return kKeyRight;
    case 'd':
      return kKeyLeft;
    case 'h':
      return kKeyHome;
    case 'f':
      return kKeyEnd;
    default:
      break;
  }
  if (final_byte >= 'P' && final_byte <= 'S') return kKeyF1 + (final_byte - 'P');
  return 0;
}

// The VT220 form ESC [ n ~.
int tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return kKeyHome;
    case 2:
      return kKeyIns;
    case 3:
      return kKeyDel;
    case 4:
    case 8:
      return kKeyEnd;
    case 5:
      return kKeyPgUp;
    case 6:
      return kKeyPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kKeyF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kKeyF1 + 5 + (n - 17);
    case 23:
      return kKeyF11;
    case 24:
      return kKeyF12;
    default:
      return 0;
  }
}

// Splits "n;m" parameter text into numbers; false when it holds anything else.
bool parse_params(std::string_view text, int* first, int* second) {
  *first = 1;
  *second = 1;
  int* slot = first;
  int count = 0;
  while (true) {
    const std::size_t semi = text.find(';');
    const std::string_view part = text.substr(0, semi);
    if (!part.empty()) {
      const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), *slot);
      if (ec != std::errc() || end != part.data() + part.size()) return false;
    }
    if (semi == std::string_view::npos) return true;
    if (++count > 1) return false;
    slot = second;
    text.remove_prefix(semi + 1);
  }
}

}  // namespace

int alt_letter_key(char letter) {
  const char lower = static_cast<char>(letter | 0x20);
  if (lower < 'a' || lower > 'z') return 0;
  return kKeyExtended + kLetterScan[lower - 'a'];
}

void KeyDecoder::feed(std::string_view bytes, std::vector<int>& keys) {
  for (char c : bytes) feed_byte(static_cast<std::uint8_t>(c), keys);
}

void KeyDecoder::ground(std::uint8_t b, std::vector<int>& keys) {
  if (b == 0x1B) {
    state_ = State::kEsc;
  } else if (b == 0x7F) {
    keys.push_back(kKeyBackspace);  // the terminal's erase key is the PC's Backspace
  } else if (b == 0x00) {
    keys.push_back(kKeyCtrlAt);  // the PC keyboard delivers it as 0x00 then scan code 3
  } else if (b < 0x80) {
    keys.push_back(b);
  } else if (b >= 0xC2 && b <= 0xF4) {
    held_.assign(1, static_cast<char>(b));
    utf8_needed_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    state_ = State::kUtf8;
  } else {
    keys.push_back(b);  // not UTF-8: the code page 437 byte it is
  }
}

void KeyDecoder::hold(std::uint8_t b) {
  if (held_.size() < kMaxHeld) {
    held_.push_back(static_cast<char>(b));
  } else {
    overlong_ = true;
  }
}

void KeyDecoder::feed_byte(std::uint8_t b, std::vector<int>& keys) {
  switch (state_) {
    case State::kGround:
      ground(b, keys);
      return;

    case State::kEsc:
      if (b == '[') {
        state_ = State::kCsi;
        held_.clear();
        overlong_ = false;
      } else if (b == 'O') {
        state_ = State::kSs3;
        held_.clear();
        overlong_ = false;
      } else if (b == 0x1B) {
        keys.push_back(kKeyEsc);  // an ESC before another ESC is the Esc key; the second waits
      } else if (const int alt = alt_letter_key(static_cast<char>(b)); alt != 0) {
        keys.push_back(alt);
        state_ = State::kGround;
      } else {
        keys.push_back(kKeyEsc);
        state_ = State::kGround;
        ground(b, keys);
      }
      return;

    case State::kCsi:
      if (b == '[' && held_.empty() && !overlong_) {
        state_ = State::kLinuxFunction;
      } else if (b >= 0x20 && b <= 0x3F) {
        hold(b);
      } else if (b >= 0x40 && b <= 0x7E) {
        state_ = State::kGround;
        if (!overlong_) finish_csi(b, keys);
      } else {
        // A control byte cannot be inside a sequence: drop the broken start, take the byte.
        state_ = State::kGround;
        ground(b, keys);
      }
      return;

    case State::kSs3:
      if (b >= 0x30 && b <= 0x3F) {
        hold(b);
      } else if (b >= 0x40 && b <= 0x7E) {
        state_ = State::kGround;
        if (!overlong_) finish_ss3(b, keys);
      } else {
        state_ = State::kGround;
        ground(b, keys);
      }
      return;

    case State::kLinuxFunction:
      // The Linux console's ESC [ [ A..E for F1 to F5.
      state_ = State::kGround;
      if ((b | 0x20) >= 'a' && (b | 0x20) <= 'e') {
        keys.push_back(kKeyF1 + ((b | 0x20) - 'a'));
      } else if (b < 0x20 || b >= 0x7F) {
        ground(b, keys);
      }
      return;

    case State::kUtf8: {
      const auto lead = static_cast<std::uint8_t>(held_[0]);
      std::uint8_t lo = 0x80, hi = 0xBF;
      if (held_.size() == 1) {  // the second byte rules out overlong forms and surrogates
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
      }
      if (b < lo || b > hi) {
        for (char c : held_) keys.push_back(static_cast<std::uint8_t>(c));
        state_ = State::kGround;
        ground(b, keys);
        return;
      }
      held_.push_back(static_cast<char>(b));
      if (--utf8_needed_ == 0) {
        state_ = State::kGround;
        finish_utf8(keys);
      }
      return;
    }
  }
}

void KeyDecoder::finish_csi(std::uint8_t final_byte, std::vector<int>& keys) {
  int n = 1, modifier = 1;
  if (!parse_params(held_, &n, &modifier)) return;  // private or unknown forms: swallowed
  int key = 0;
  switch (final_byte) {
    case '~':
      key = tilde_key(n);
      break;
    case '^':
      key = tilde_key(n), modifier = 5;
      break;  // rxvt: Ctrl
    case '$':
      key = tilde_key(n), modifier = 2;
      break;  // rxvt: Shift
    case '@':
      key = tilde_key(n), modifier = 6;
      break;  // rxvt: Ctrl-Shift
    default:
      key = letter_key(final_byte);
      break;
  }
  if (key != 0) keys.push_back(with_modifier(key, modifier));
}

void KeyDecoder::finish_ss3(std::uint8_t final_byte, std::vector<int>& keys) {
  int modifier = 1;
  if (!held_.empty()) {
    int ignored = 1;
    if (!parse_params(held_, &modifier, &ignored)) return;
  }
  int key = 0;
  if (final_byte >= 'a' && final_byte <= 'd') {
    // rxvt sends Ctrl and the arrows this way.
    constexpr int kCtrlArrows[4] = {kKeyCtrlUp, kKeyCtrlDown, kKeyCtrlRight, kKeyCtrlLeft};
    keys.push_back(kCtrlArrows[final_byte - 'a']);
    return;
  } else if (final_byte == 'M') {
    keys.push_back(kKeyEnter);  // keypad Enter in application mode
    return;
  } else if (final_byte >= 'j' && final_byte <= 'y') {
    keys.push_back("*+,-./0123456789"[final_byte - 'j']);  // keypad in application mode
    return;
  } else {
    key = letter_key(final_byte);
  }
  if (key != 0) keys.push_back(with_modifier(key, modifier));
}

void KeyDecoder::finish_utf8(std::vector<int>& keys) {
  const auto ch = decode_utf8(held_);
  if (!ch) return;
  // A character code page 437 lacks is not typed at all.
  if (const auto b = cp437_from_unicode(ch->cp)) keys.push_back(*b);
}

void KeyDecoder::flush_pending(std::vector<int>& keys) {
  const State state = state_;
  state_ = State::kGround;
  switch (state) {
    case State::kGround:
      return;
    case State::kEsc:
      keys.push_back(kKeyEsc);
      return;
    case State::kCsi:
    case State::kLinuxFunction:
      if (overlong_) return;
      // Esc, then what followed it as typed characters.
      keys.push_back(kKeyEsc);
      keys.push_back('[');
      if (state == State::kLinuxFunction) keys.push_back('[');
      for (char c : held_) keys.push_back(static_cast<std::uint8_t>(c));
      return;
    case State::kSs3:
      if (overlong_) return;
      keys.push_back(alt_letter_key('O'));
      for (char c : held_) keys.push_back(static_cast<std::uint8_t>(c));
      return;
    case State::kUtf8:
      for (char c : held_) keys.push_back(static_cast<std::uint8_t>(c));
      return;
  }
}

}  // namespace quillet::platform
