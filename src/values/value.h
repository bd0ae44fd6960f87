// A value of the procedures: character (bytes with an explicit length, trailing blanks kept),
// whole number with a display width, real with width and decimals, date (a day count, 0 the
// empty date), logical, or none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quillet::values {

enum class Kind : std::uint8_t { kNone, kCharacter, kWhole, kReal, kDate, kLogical };

class Value {
 public:
  Value() = default;  // none

  static Value character(std::string_view text) {
    Value v;
    v.kind_ = Kind::kCharacter;
    v.text_.assign(text.data(), text.size());
    return v;
  }
  // A literal: picks neither of the two overloads above over the other on its own.
  static Value character(const char* text) { return character(std::string_view(text)); }
  static Value character(std::string&& text) {
    Value v;
    v.kind_ = Kind::kCharacter;
    v.text_ = std::move(text);
    return v;
  }
  static Value whole(std::int32_t n, int width = 10) {
    Value v;
    v.kind_ = Kind::kWhole;
    v.whole_ = n;
    v.width_ = width;
    return v;
  }
  static Value real(double d, int width, int decimals) {
    Value v;
    v.kind_ = Kind::kReal;
    v.real_ = d;
    v.width_ = width;
    v.decimals_ = decimals;
    return v;
  }
  static Value date(std::int32_t days) {
    Value v;
    v.kind_ = Kind::kDate;
    v.whole_ = days;
    return v;
  }
  static Value logical(bool b) {
    Value v;
    v.kind_ = Kind::kLogical;
    v.whole_ = b ? 1 : 0;
    return v;
  }

  Kind kind() const { return kind_; }
  bool is_character() const { return kind_ == Kind::kCharacter; }
  bool is_numeric() const { return kind_ == Kind::kWhole || kind_ == Kind::kReal; }

  std::string_view text() const { return text_; }
  // The text in place, for assignments that reuse the storage (no allocation per line).
  std::string& mutable_text() { return text_; }
  std::int32_t whole_value() const { return whole_; }
  double real_value() const { return real_; }
  double number() const { return kind_ == Kind::kReal ? real_ : static_cast<double>(whole_); }
  int width() const { return width_; }
  int decimals() const { return decimals_; }
  std::int32_t days() const { return whole_; }
  bool logical_value() const { return whole_ != 0; }

  // Turns this value into a character value holding `text`, keeping the allocated storage.
  void set_text(std::string_view text) {
    kind_ = Kind::kCharacter;
    text_.assign(text.data(), text.size());
  }

 private:
  Kind kind_ = Kind::kNone;
  std::string text_;
  std::int32_t whole_ = 0;  // whole number, day count or logical
  double real_ = 0.0;
  int width_ = 0;
  int decimals_ = 0;
};

}  // namespace quillet::values
