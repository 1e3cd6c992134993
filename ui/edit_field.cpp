// The file-name edit field: a 13-column field at the cursor, edited key by
// key, with Tab completion from the directory search of the current
// directory. Two flavours share one loop: a full name with its extension
// (12 characters) and a base name without extension (8 characters).
#include "ui/edit_field.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/files/dos.h"
#include "platform/pc/console.h"
#include "platform/pc/helpers.h"
#include "platform/pc/services.h"

namespace zolt {
namespace {

constexpr int kFieldColumns = 13;        // the 13th column takes the cursor after a full text
constexpr std::size_t kNameLength = 12;  // gets_file: 8 + '.' + 3
constexpr auto kBaseLength = static_cast<std::size_t>(kBaseNameLength);  // gets_file_noext
constexpr int kSearchAttributes = kAttrReadOnly | kAttrHidden | kAttrArchive;  // 0x23
constexpr unsigned kBeepHz = 4000;
constexpr int kBeepUnits = 6;                    // clock units: until the second timer tick
constexpr char kBlankField[] = "             ";  // kFieldColumns blanks
static_assert(sizeof kBlankField == kFieldColumns + 1);

// Key codes with a meaning of their own in the field (besides Tab, Enter,
// Esc, Backspace and Delete from helpers.h).
constexpr KeyCode kKeyNone = 0;
constexpr KeyCode kBackslash = '\\';
constexpr KeyCode kSlash = '/';
constexpr KeyCode kColon = ':';
constexpr KeyCode kDot = '.';

enum class Flavour { kWithExtension, kBaseOnly };

// One run of the field. Invariant: text_ never holds more than max_length()
// characters, nor a zero byte.
class EditField {
 public:
  explicit EditField(Flavour flavour) : flavour_(flavour) {}

  // Runs the input loop to Enter or Esc; returns 1 after Esc, 0 after Enter.
  std::uint8_t run(char* str, std::size_t capacity);

 private:
  std::size_t max_length() const {
    return flavour_ == Flavour::kWithExtension ? kNameLength : kBaseLength;
  }
  bool ignored(KeyCode key) const;
  // Acts on one key; false when the key ends the loop.
  bool act_on(KeyCode key);
  void add_character(std::uint8_t ch);
  void remove_last();
  void clear_text();
  // After every edit: the text becomes the search prefix and the next Tab starts anew.
  void end_edit();
  void redraw();
  void erase_field();
  void complete();
  std::string pattern() const;
  // The next name of the search that fits the field, as the text to show;
  // false when the search has none left.
  bool next_fitting_name(std::string& shown);
  bool fits(const char* name, std::string& shown) const;
  static void beep();
  void copy_out(char* str, std::size_t capacity) const;

  Flavour flavour_;
  int px_ = 1;
  int py_ = 1;
  std::string text_;    // the field's text (CP437)
  std::string prefix_;  // the search prefix: the text after the last edit
  ffblk search_{};      // the running directory search
  bool searching_ = false;
  std::uint8_t ret_ = 0;
};

std::uint8_t EditField::run(char* str, std::size_t capacity) {
  px_ = wherex();
  py_ = wherey();
  erase_field();
  const OpenField field;
  bool go_on = true;
  while (go_on) {
    vide_buffer();
    cursor_on();
    const KeyCode key = inputf();
    cursor_off();
    go_on = act_on(key);
  }
  cursor_on();
  vide_buffer();
  copy_out(str, capacity);
  return ret_;
}

bool EditField::ignored(KeyCode key) const {
  if (key == kBackslash || key == kSlash || key == kColon) return true;
  return key == kDot && flavour_ == Flavour::kBaseOnly;
}

bool EditField::act_on(KeyCode key) {
  if (ignored(key)) return true;
  switch (key) {
    case kKeyTab:
      complete();
      return true;
    case kKeyEnter:
      return false;
    case kKeyEsc:
      ret_ = 1;
      return false;
    case kKeyBackspace:
      remove_last();
      break;
    case kKeyDelete:  // also the character of code 173
      clear_text();
      break;
    case kKeyNone:
      break;
    default:
      // Extended keys included: Up (-72) adds the character of code 184.
      add_character(static_cast<std::uint8_t>(key));
      break;
  }
  end_edit();
  return true;
}

void EditField::add_character(std::uint8_t ch) {
  if (text_.size() >= max_length()) text_.pop_back();
  text_.push_back(static_cast<char>(ch));
}

void EditField::remove_last() {
  if (!text_.empty()) text_.pop_back();
}

void EditField::clear_text() {
  text_.clear();
}

void EditField::end_edit() {
  searching_ = false;
  prefix_ = text_;
  redraw();
}

void EditField::erase_field() {
  gotoxy(px_, py_);
  cprintf("%s", kBlankField);
  gotoxy(px_, py_);
}

void EditField::redraw() {
  erase_field();
  cputs_shown(text_);  // a name completed from the folder may hold any code
}

std::string EditField::pattern() const {
  const bool has_dot = prefix_.find('.') != std::string::npos;
  if (flavour_ == Flavour::kWithExtension && has_dot) return prefix_ + "*";
  return prefix_ + "*.*";
}

void EditField::complete() {
  std::string shown;
  if (next_fitting_name(shown)) {
    text_ = shown;
    redraw();
  } else {
    beep();
  }
}

bool EditField::next_fitting_name(std::string& shown) {
  int done = 0;
  if (!searching_) {
    done = findfirst(pattern().c_str(), &search_, kSearchAttributes);
    searching_ = true;
  } else {
    done = findnext(&search_);
  }
  while (done == 0) {
    if (fits(search_.ff_name, shown)) return true;
    done = findnext(&search_);
  }
  return false;
}

// A name longer than the field would be shown cut and stand for a file that
// does not exist, so such names are passed over.
bool EditField::fits(const char* name, std::string& shown) const {
  const char* end = std::find(name, name + sizeof search_.ff_name, '\0');
  const std::string whole(name, end);
  if (flavour_ == Flavour::kWithExtension) {
    if (whole.size() > kNameLength) return false;
    shown = whole;
    return true;
  }
  // The base part ends at the first '.' that is not the name's first character.
  const std::size_t dot = whole.find('.', 1);
  std::string base = dot == std::string::npos ? whole : whole.substr(0, dot);
  if (base.size() > kBaseLength) return false;
  shown = std::move(base);
  return true;
}

void EditField::beep() {
  cursor_on();
  sound(kBeepHz);
  pause_units(kBeepUnits);
  sound(0);
  cursor_off();
}

void EditField::copy_out(char* str, std::size_t capacity) const {
  if (capacity == 0) return;
  const std::size_t n = text_.size() < capacity - 1 ? text_.size() : capacity - 1;
  std::memcpy(str, text_.data(), n);
  str[n] = '\0';
}

}  // namespace

std::uint8_t gets_file(char* str) {
  return EditField(Flavour::kWithExtension).run(str, kFileField);
}

std::uint8_t gets_file_noext(char* str) {
  return EditField(Flavour::kBaseOnly).run(str, kBaseField);
}

}  // namespace zolt
