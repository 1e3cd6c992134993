// The file-name edit field driven by scripted keys in a temporary directory:
// the text it returns, its result, the field on the screen and the beep.
#include "ui/edit_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "support/test_devices.h"

namespace zolt {
namespace {

using testing::attr_at;
using testing::char_at;

// Terminal bytes of the keys the field cares about.
const std::string kTab = "\t";
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";
const std::string kBackspace = "\x7f";
const std::string kDelete = "\x1b[3~";
const std::string kUp = "\x1b[A";
const std::string kInvertedExclamation = "\u00a1";  // CP437 173, the code of Delete
const std::string kEAcute = "\u00e9";               // CP437 130

constexpr int kFieldX = 42;  // where the merge prompt leaves the cursor
constexpr int kFieldY = 19;
constexpr int kFieldColumns = 13;
constexpr std::uint8_t kCallerAttribute = 0x2E;  // yellow on green
// Keys arrive this far apart: past the beep, so no key is lost to it.
constexpr std::uint64_t kKeyGapUs = 200'000;
constexpr char kGuard = '#';

enum class Routine { kWithExtension, kBaseOnly };

struct Outcome {
  std::string text;   // what the routine copied out (CP437)
  int result = -1;    // 0 Enter, 1 Esc
  std::string field;  // the 13 cells of the field (CP437)
  int bells = 0;      // beeps heard
};

// Splits "AB<Tab>" style sequences into one arrival per character; multi-byte
// keys are given as their own elements.
std::vector<std::string> chars(const std::string& s) {
  std::vector<std::string> keys;
  for (char c : s) keys.emplace_back(1, c);
  return keys;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct EditCase {
  const char* name;
  Routine routine;
  std::vector<std::string> keys;
  std::string text;  // CP437
  int result;
};

class EditFieldTest : public testing::DevicesFixture {
 protected:
  // Types `keys` into the routine, one arrival per element, kKeyGapUs apart.
  Outcome type(Routine routine, const std::vector<std::string>& keys) {
    for (const auto& k : keys) backend().input(k, kKeyGapUs);
    textcolor(14);
    textbackground(2);
    gotoxy(kFieldX, kFieldY);
    // A destination with guard bytes behind its field: nothing may be written there.
    char out[kFileField + 8];
    std::memset(out, kGuard, sizeof out);
    const int capacity = routine == Routine::kWithExtension ? kFileField : kBaseField;
    Outcome o;
    o.result = routine == Routine::kWithExtension ? gets_file(out) : gets_file_noext(out);
    o.text = out;
    for (auto i = static_cast<std::size_t>(capacity); i < sizeof out; ++i) {
      EXPECT_EQ(out[i], kGuard) << "written beyond the destination at " << i;
    }
    devices().refresh();
    for (int c = kFieldX; c < kFieldX + kFieldColumns; ++c) {
      o.field.push_back(static_cast<char>(char_at(c, kFieldY)));
    }
    const auto& shown = backend().display_output();
    o.bells = static_cast<int>(std::count(shown.begin(), shown.end(), '\a'));
    return o;
  }

  // The field as it should look: the text, then blanks.
  static std::string field_of(const std::string& text) {
    return text + std::string(static_cast<std::size_t>(kFieldColumns) - text.size(), ' ');
  }

  // Each case typed on a fresh backend: the text copied out and shown in the
  // field, the result, and no bell.
  void expect_edits(const std::vector<EditCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      install(ScriptBackend::Options{});
      const Outcome o = type(c.routine, c.keys);
      EXPECT_EQ(o.text, c.text);
      EXPECT_EQ(o.result, c.result);
      EXPECT_EQ(o.field, field_of(c.text));
      EXPECT_EQ(o.bells, 0);
    }
  }

  testing::TempDir dir_;
};

TEST_F(EditFieldTest, EditsGiveTextResultAndField) {
  const std::vector<EditCase> cases = {
      {"13th character replaces the 12th", Routine::kWithExtension, chars("ABCDEFGHIJKLM\r"),
       "ABCDEFGHIJKM", 0},
      {"9th character replaces the 8th", Routine::kBaseOnly, chars("ABCDEFGHI\r"), "ABCDEFGI", 0},
      {"dot refused without extension", Routine::kBaseOnly, chars("AB.C\r"), "ABC", 0},
      {"dot kept with extension", Routine::kWithExtension, chars("AB.C\r"), "AB.C", 0},
      {"backslash slash colon ignored", Routine::kWithExtension, chars("A\\B/C:D\r"), "ABCD", 0},
      {"backspace removes the last", Routine::kWithExtension, chars("ABC\x7f\r"), "AB", 0},
      {"backspace on empty", Routine::kWithExtension,
       chars("\x7f\x7f"
             "A\r"),
       "A", 0},
      {"delete empties", Routine::kWithExtension, chars("AB") + std::vector{kDelete} + chars("X\r"),
       "X", 0},
      {"code 173 empties like delete", Routine::kBaseOnly,
       chars("AB") + std::vector{kInvertedExclamation} + chars("X\r"), "X", 0},
      {"up adds code 184", Routine::kWithExtension, chars("A") + std::vector{kUp, kEnter}, "A\xB8",
       0},
      {"accented letter stored as CP437", Routine::kWithExtension,
       chars("R") + std::vector{kEAcute, kEnter}, "R\x82", 0},
      {"esc returns 1 with the text", Routine::kWithExtension, chars("AB") + std::vector{kEsc},
       "AB", 1},
      {"enter on empty", Routine::kBaseOnly, {kEnter}, "", 0},
      {"end of input acts as esc", Routine::kWithExtension, chars("Q"), "Q", 1},
  };
  expect_edits(cases);
}

// `text` as a terminal sends it pasted, between its brackets.
std::string paste(const std::string& text) {
  return "\x1b[200~" + text + "\x1b[201~";
}

// A paste enters the field as the same characters typed one by one would,
// within its rules (length, ignored characters), in one burst; its control
// codes press nothing. Keys typed in one burst outside a paste still give
// only the first.
TEST_F(EditFieldTest, APasteIsTypedIntoTheField) {
  const struct {
    const char* name;
    Routine routine;
    std::string text;  // pasted in one arrival, then Enter typed
  } as_typed[] = {
      {"a name", Routine::kWithExtension, "DOCS.TAR"},
      {"past the field's length", Routine::kWithExtension, "ABCDEFGHIJKLMNOP"},
      {"a base name: its dot ignored, the 9th replacing the 8th", Routine::kBaseOnly,
       "BIG.ZIP.LONGNAME"},
      {"backslash, slash and colon ignored", Routine::kWithExtension, "C:\\A/B"},
  };
  for (const auto& c : as_typed) {
    SCOPED_TRACE(c.name);
    install(ScriptBackend::Options{});
    const Outcome pasted = type(c.routine, {paste(c.text), kEnter});
    install(ScriptBackend::Options{});
    const Outcome typed = type(c.routine, chars(c.text + "\r"));
    EXPECT_EQ(pasted.text, typed.text);
    EXPECT_EQ(pasted.field, typed.field);
    EXPECT_EQ(pasted.result, 0);
  }
  install(ScriptBackend::Options{});
  EXPECT_EQ(type(Routine::kWithExtension, {paste("DOCS.TAR"), kEnter}).text, "DOCS.TAR");

  const std::vector<EditCase> cases = {
      {"two keys typed in one burst give the first",
       Routine::kWithExtension,
       {"AB", kEnter},
       "A",
       0},
      {"line breaks, Esc and Tab in a paste press nothing",
       Routine::kWithExtension,
       {paste("A\r\nB\x1b"
              "C\tD"),
        "E", kEnter},
       "ABCDE",
       0},
      {"typed keys around a paste", Routine::kBaseOnly, {"X", paste("YZ"), "W", kEnter}, "XYZW", 0},
  };
  expect_edits(cases);
}

TEST_F(EditFieldTest, LeavesCursorAfterTextInCallerColours) {
  const Outcome o = type(Routine::kWithExtension, chars("ABCDEFGHIJKLMN\r"));
  EXPECT_EQ(o.text, "ABCDEFGHIJKN");
  for (int c = kFieldX; c < kFieldX + kFieldColumns; ++c) {
    EXPECT_EQ(attr_at(c, kFieldY), kCallerAttribute) << "column " << c;
  }
  EXPECT_EQ(screen().cursor_x(), kFieldX + 12);  // the 13th column
  EXPECT_EQ(screen().cursor_y(), kFieldY);
  EXPECT_EQ(screen().cursor_type(), kCursorNormal);
  EXPECT_EQ(char_at(kFieldX + kFieldColumns, kFieldY), ' ');  // nothing beyond the field
}

TEST_F(EditFieldTest, FieldErasesWhatWasUnderIt) {
  gotoxy(kFieldX, kFieldY);
  cprintf("%s", "XXXXXXXXXXXXXXX");
  const Outcome o = type(Routine::kWithExtension, chars("A\r"));
  EXPECT_EQ(o.field, field_of("A"));
  EXPECT_EQ(char_at(kFieldX + kFieldColumns, kFieldY), 'X');  // 13 columns only
}

TEST_F(EditFieldTest, FirstTabSearchesTheWholeDirectory) {
  dir_.write("ONLY.TXT", "x");
  dir_.write("README", "x");
  const Outcome o = type(Routine::kWithExtension, {kTab, kEnter});
  EXPECT_TRUE(o.text == "ONLY.TXT" || o.text == "README") << o.text;
  EXPECT_EQ(o.field, field_of(o.text));
  EXPECT_EQ(o.result, 0);
}

TEST_F(EditFieldTest, TabWalksTheMatchesThenBeepsThenAnEditExtends) {
  dir_.write("AB1.TXT", "1");
  dir_.write("AB2.DOC", "2");
  dir_.write("OTHER.TXT", "3");
  const auto ab = chars("AB");

  const Outcome first = type(Routine::kWithExtension, ab + std::vector{kTab, kEnter});
  install(ScriptBackend::Options{});
  const Outcome second = type(Routine::kWithExtension, ab + std::vector{kTab, kTab, kEnter});
  install(ScriptBackend::Options{});
  const Outcome third = type(Routine::kWithExtension, ab + std::vector{kTab, kTab, kTab, kEnter});
  install(ScriptBackend::Options{});
  const Outcome fourth = type(Routine::kWithExtension, ab + std::vector{kTab, kTab, kTab, kTab});
  install(ScriptBackend::Options{});
  const Outcome extended =
      type(Routine::kWithExtension, ab + std::vector{kTab, kTab, kTab} + chars("X\r"));

  const std::set<std::string> matches = {"AB1.TXT", "AB2.DOC"};
  EXPECT_TRUE(matches.count(first.text)) << first.text;
  EXPECT_TRUE(matches.count(second.text)) << second.text;
  EXPECT_NE(first.text, second.text);
  EXPECT_EQ(first.bells + second.bells, 0);
  EXPECT_EQ(third.text, second.text);
  EXPECT_EQ(third.field, field_of(second.text));
  EXPECT_EQ(third.bells, 1);
  EXPECT_EQ(fourth.bells, 2);  // a used-up search beeps on every Tab
  EXPECT_EQ(extended.text, second.text + "X");
  EXPECT_EQ(extended.field, field_of(second.text + "X"));
}

TEST_F(EditFieldTest, PatternFollowsTheDotInThePrefix) {
  dir_.write("AB.TXT", "1");
  dir_.write("ABX.TXT", "2");
  // "AB.T*": the dot ends the name part, so ABX.TXT is not a match.
  const Outcome dotted = type(Routine::kWithExtension, chars("AB.T\t\t\r"));
  EXPECT_EQ(dotted.text, "AB.TXT");
  EXPECT_EQ(dotted.bells, 1);
  // "ABX*.*": without a dot any extension follows.
  install(ScriptBackend::Options{});
  const Outcome plain = type(Routine::kWithExtension, chars("ABX\t\r"));
  EXPECT_EQ(plain.text, "ABX.TXT");
}

TEST_F(EditFieldTest, ShorterNameAfterLongerLeavesNoTrace) {
  dir_.write("AB123456.TXT", "1");
  dir_.write("AB.C", "2");
  const Outcome o = type(Routine::kWithExtension, chars("AB\t\tX\r"));
  EXPECT_TRUE(o.text == "AB.CX" || o.text == "AB123456.TXX") << o.text;
  EXPECT_EQ(o.field, field_of(o.text));
}

TEST_F(EditFieldTest, NamesThatDoNotFitArePassedOver) {
  dir_.write("ABCDEFGH.TEXT", "1");  // 13 characters: one more than the field; base of 8
  dir_.write("ABCDEFGHI", "2");      // 9: fits with extension; base of 9
  dir_.write("ABCDEFGH.TXT", "3");   // 12: fits both
  const Outcome with_ext = type(Routine::kWithExtension, chars("ABC\t\t\t\r"));
  EXPECT_EQ(with_ext.bells, 1);  // two names fit, the third Tab has none left
  install(ScriptBackend::Options{});
  const Outcome one = type(Routine::kWithExtension, chars("ABC\t\r"));
  EXPECT_TRUE(one.text == "ABCDEFGH.TXT" || one.text == "ABCDEFGHI") << one.text;

  install(ScriptBackend::Options{});
  const Outcome base = type(Routine::kBaseOnly, chars("ABC\t\t\t\r"));
  EXPECT_EQ(base.text, "ABCDEFGH");  // from ABCDEFGH.TEXT and from ABCDEFGH.TXT
  EXPECT_EQ(base.bells, 1);
}

TEST_F(EditFieldTest, BaseNameCompletionKeepsThePartBeforeTheDot) {
  struct Case {
    const char* file;
    const char* typed;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"README", "RE", "README"},
      {"BIG.ZIP", "BI", "BIG"},
      {".hidden", "", ".hidden"},  // a leading dot is not the extension's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing::TempDir own;
    own.write(c.file, "x");
    install(ScriptBackend::Options{});
    const Outcome o = type(Routine::kBaseOnly, chars(std::string(c.typed) + "\t\r"));
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(o.field, field_of(c.text));
  }
}

TEST_F(EditFieldTest, NothingToCompleteBeepsAndKeepsTheText) {
  dir_.write("OTHER.TXT", "x");
  const Outcome o = type(Routine::kWithExtension, chars("ZZ\t\r"));
  EXPECT_EQ(o.text, "ZZ");
  EXPECT_EQ(o.field, field_of("ZZ"));
  EXPECT_EQ(o.bells, 1);
}

// A scripted backend that adds a file to the current directory once the
// virtual clock has passed a moment: shows which Tab starts a new search.
class DirectoryChangingBackend : public ScriptBackend {
 public:
  DirectoryChangingBackend(std::uint64_t at_us, std::string name)
      : at_us_(at_us), name_(std::move(name)) {}
  ReadResult read_input(std::string& out, std::uint64_t timeout_us) override {
    const ReadResult r = ScriptBackend::read_input(out, timeout_us);
    if (!changed_ && now() >= at_us_) {
      std::ofstream(name_) << "new";
      changed_ = true;
    }
    return r;
  }

 private:
  std::uint64_t at_us_;
  std::string name_;
  bool changed_ = false;
};

TEST_F(EditFieldTest, BackspaceOnEmptyFieldEndsTheSearch) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    const char* text;
    int bells;
  };
  // The first Tab searches an empty directory; NEW.TXT appears after it.
  const std::vector<Case> cases = {
      {"search goes on: the old snapshot", {kTab, kTab, kEnter}, "", 2},
      {"backspace starts a new one", {kTab, kBackspace, kTab, kEnter}, "NEW.TXT", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir own;
    auto backend = std::make_unique<DirectoryChangingBackend>(kKeyGapUs + kKeyGapUs / 2, "NEW.TXT");
    DirectoryChangingBackend& script = *backend;
    install_devices(std::move(backend));
    for (const auto& k : c.keys) script.input(k, kKeyGapUs);
    gotoxy(kFieldX, kFieldY);
    char out[kFileField];
    EXPECT_EQ(gets_file(out), 0);
    EXPECT_STREQ(out, c.text);
    const auto& shown = script.display_output();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\a'), c.bells);
  }
}

TEST_F(EditFieldTest, KeysTypedDuringTheBeepAreLost) {
  // The beep waits until the second timer tick (55 to 110 ms), and the next
  // pass empties the keyboard buffer before it reads.
  backend().input("Z", kKeyGapUs);
  backend().input(kTab, kKeyGapUs);
  backend().input("X", 40'000);
  backend().input("Y", 120'000);
  backend().input(kEnter, kKeyGapUs);
  gotoxy(kFieldX, kFieldY);
  char out[kFileField];
  EXPECT_EQ(gets_file(out), 0);
  EXPECT_STREQ(out, "ZY");
}

TEST_F(EditFieldTest, ReturnsWithTheKeyboardEmpty) {
  ScriptBackend::Options keep_waiting;
  keep_waiting.end_when_exhausted = false;
  install(keep_waiting);
  backend().input("A", kKeyGapUs);
  backend().input("\rQ", kKeyGapUs);  // Q arrives together with Enter
  gotoxy(kFieldX, kFieldY);
  char out[kFileField];
  EXPECT_EQ(gets_file(out), 0);
  EXPECT_STREQ(out, "A");
  EXPECT_EQ(kbhit(), 0);
}

}  // namespace
}  // namespace zolt
