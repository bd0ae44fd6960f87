// Row 0 of the screen as the questions and the error procedures use it, with the keys they
// read. The console stands behind it (ConsoleRow0); handler tests may put a fake in its place.
#pragma once

#include <string>
#include <string_view>

namespace quillet::console {
class Keyboard;
class Output;
class Screen;
}  // namespace quillet::console

namespace quillet::errors {

struct Cursor {
  int row = 0;
  int col = 0;
};

class Row0 {
 public:
  virtual ~Row0() = default;
  // Row 0 from `from_col` to column 79 becomes blanks in the current attribute.
  virtual void clear(int from_col) = 0;
  // Positioned output, routed by the output device (the message line of an error procedure).
  virtual void say(int row, int col, std::string_view text) = 0;
  // The system's own prompts: written on the screen at the cursor, whatever the device.
  virtual void write(std::string_view text) = 0;
  virtual Cursor cursor() const = 0;
  virtual void set_cursor(int row, int col) = 0;
  // Waits for a key in the idle context (an interrupt key is acted on); see last_key().
  virtual void wait_key() = 0;
  // The last-key code of the key taken last.
  virtual int last_key() const = 0;
  // Keys typed ahead are thrown away, on a terminal only.
  virtual void discard_typeahead() = 0;
  // One key read in the editing context: every key ends the wait, none is acted on.
  virtual int read_editing_key() = 0;
  // The keyboard poll between two answers that do not count.
  virtual void poll() = 0;
};

// Row 0 on the program's own screen and keyboard.
class ConsoleRow0 final : public Row0 {
 public:
  ConsoleRow0(console::Screen& screen, console::Keyboard& keyboard, console::Output& output)
      : screen_(screen), keyboard_(keyboard), output_(output) {}
  void clear(int from_col) override;
  void say(int row, int col, std::string_view text) override;
  void write(std::string_view text) override;
  Cursor cursor() const override;
  void set_cursor(int row, int col) override;
  void wait_key() override;
  int last_key() const override;
  void discard_typeahead() override;
  int read_editing_key() override;
  void poll() override;

  // The last message line or question written from the start of row 0 ("" for none).
  const std::string& last_message() const { return last_message_; }

 private:
  console::Screen& screen_;
  console::Keyboard& keyboard_;
  console::Output& output_;
  std::string last_message_;
};

}  // namespace quillet::errors
