// Ending the run unwinds with the status.
#include "platform/exit.h"

#include <gtest/gtest.h>

#include "support/test_devices.h"

namespace zolt {
namespace {

TEST(ExitTest, ExitProgramUnwindsWithItsStatus) {
  EXPECT_EQ(testing::exit_status_of([] { exit_program(255); }), 255);
  EXPECT_EQ(testing::exit_status_of([] {}), std::nullopt);
}

}  // namespace
}  // namespace zolt
