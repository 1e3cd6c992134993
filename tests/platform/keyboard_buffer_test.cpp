// The keyboard buffer, read by whole keys and as getch reads it.
#include "platform/model/keyboard_buffer.h"

#include <gtest/gtest.h>

#include <utility>

namespace zolt {
namespace {

TEST(KeyboardBufferTest, ExtendedKeyReadsAsZeroThenScanCode) {
  KeyboardBuffer k;
  k.push(KeyEvent{0, 72});
  k.push(KeyEvent{'a', 0});
  EXPECT_EQ(k.next_code(), 0);
  EXPECT_TRUE(k.has_code());
  EXPECT_EQ(k.next_code(), 72);
  EXPECT_EQ(k.next_code(), 'a');
  EXPECT_FALSE(k.has_code());
}

TEST(KeyboardBufferTest, ClearAlsoDropsAHalfReadExtendedKey) {
  KeyboardBuffer k;
  k.push(KeyEvent{0, 59});
  k.push(KeyEvent{'b', 0});
  EXPECT_EQ(k.next_code(), 0);
  // Only the 0 of {0, 59} has been read here, so clear must drop the pending 59 as well as the
  // queued 'b'. A leftover 59 would otherwise be read as a character of its own.
  k.clear();
  EXPECT_FALSE(k.has_code());
  EXPECT_TRUE(k.empty());
}

// One value per key, as the screens compare them: the character, or the scan
// code negated in 8 bits (which code 173 shares with Delete).
TEST(KeyboardBufferTest, KeyCodeOfAKeyIsOneValue) {
  const std::pair<KeyEvent, KeyCode> cases[] = {
      {KeyEvent{'a', 0}, 'a'}, {KeyEvent{13, 0}, 13},  {KeyEvent{0, 59}, -59},
      {KeyEvent{0, 72}, -72},  {KeyEvent{0, 83}, -83}, {KeyEvent{173, 0}, -83},
      {KeyEvent{0, 134}, 122},  // F12: 8 bits of -134
  };
  for (const auto& [key, code] : cases) {
    EXPECT_EQ(key_code(key), code) << int{key.ascii} << "/" << int{key.scan};
  }
}

TEST(KeyboardBufferTest, PopAfterAHalfReadKeyGivesItsRestFirst) {
  KeyboardBuffer k;
  k.push(KeyEvent{0, 80});
  k.push(KeyEvent{'z', 0});
  EXPECT_EQ(k.next_code(), 0);
  EXPECT_EQ(k.pop(), (KeyEvent{0, 80}));
  EXPECT_EQ(k.pop(), (KeyEvent{'z', 0}));
  EXPECT_EQ(k.pop(), std::nullopt);
}

// A paste's keys are no keys typed ahead: dropping the typed ones keeps them
// in their order, and they are dropped on their own.
TEST(KeyboardBufferTest, TypedAndPastedKeysAreDroppedApart) {
  KeyboardBuffer k;
  k.push(KeyEvent{0, 72});
  k.push(KeyEvent{'a', 0, true});
  k.push(KeyEvent{'x', 0});
  k.push(KeyEvent{'b', 0, true});
  EXPECT_EQ(k.pop_pasted(), std::nullopt) << "a typed key first";
  EXPECT_EQ(k.next_code(), 0);  // Up half read
  k.drop_typed();
  EXPECT_EQ(k.pop_pasted(), (KeyEvent{'a', 0, true}));
  EXPECT_EQ(k.next_code(), 'b');
  k.push(KeyEvent{'c', 0, true});
  k.push(KeyEvent{'y', 0});
  k.drop_pasted();
  EXPECT_EQ(k.pop(), (KeyEvent{'y', 0}));
  EXPECT_TRUE(k.empty());
}

}  // namespace
}  // namespace zolt
