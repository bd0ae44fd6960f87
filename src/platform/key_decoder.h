// Turns the bytes a Linux terminal (or a script on a pipe) sends into DOS key codes: ordinary
// keys as their code page 437 byte, extended keys as 256 + the PC scan code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_codes.h"

namespace quillet::platform {

// The Alt key code of a letter (either case), 0 for anything else: 256 + the letter's scan code.
int alt_letter_key(char letter);

// A pure state machine: bytes in, key codes out. A sequence may be split across feeds; what is
// held back waits for more bytes or for flush_pending().
class KeyDecoder {
 public:
  // Decodes `bytes`, appending every completed key to `keys`.
  void feed(std::string_view bytes, std::vector<int>& keys);
  // Whether bytes are held back as the start of an unfinished sequence or character.
  bool pending() const { return state_ != State::kGround; }
  // No more bytes are coming soon (a pause on a terminal, the end of a pipe): a held-back ESC
  // is the Esc key, an unfinished sequence becomes the keys its bytes are on their own.
  void flush_pending(std::vector<int>& keys);

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kLinuxFunction, kUtf8 };

  void feed_byte(std::uint8_t b, std::vector<int>& keys);
  void ground(std::uint8_t b, std::vector<int>& keys);
  // Keeps a parameter byte of a sequence; past kMaxHeld the sequence is only swallowed.
  void hold(std::uint8_t b);
  void finish_csi(std::uint8_t final_byte, std::vector<int>& keys);
  void finish_ss3(std::uint8_t final_byte, std::vector<int>& keys);
  void finish_utf8(std::vector<int>& keys);

  State state_ = State::kGround;
  std::string held_;  // parameter bytes of a sequence, or the bytes of a UTF-8 character
  std::size_t utf8_needed_ = 0;
  bool overlong_ = false;  // a sequence too long to be one we know: swallowed at its end
};

}  // namespace quillet::platform
