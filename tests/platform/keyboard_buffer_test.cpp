// The keyboard buffer as getch reads it.
#include "platform/model/keyboard_buffer.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zolt
