/*
 * Checks the exact stderr text LogMessage produces: the prefix, printf-style formatting, and
 * truncation at the buffer limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/log_message.h"

namespace {

// The parameter is a plain function pointer, so the lambdas passed in must not capture anything.
std::string Logged(void (*emit)()) {
  testing::internal::CaptureStderr();
  emit();
  return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(LogMessage, PrefixesTheFormattedTextAndAddsNoLineEnd) {
  EXPECT_EQ(Logged([] { LogMessage("new FishEyeInstance\n"); }), "[OruFishEye] new FishEyeInstance\n");
  EXPECT_EQ(Logged([] { LogMessage("Quality level = %d\n", 4); }), "[OruFishEye] Quality level = 4\n");
  EXPECT_EQ(Logged([] { LogMessage("%s", ""); }), "[OruFishEye] ");
  EXPECT_EQ(Logged([] { LogMessage("no end"); }), "[OruFishEye] no end");
}

TEST(LogMessage, AnOverlongLineIsCutAtTheEndOfTheBuffer) {
  std::string logged = Logged([] {
    std::string text(10000, 'a');
    LogMessage("%s\n", text.c_str());
  });
  // The 4096-byte buffer holds the prefix, the text and the terminating zero.
  ASSERT_EQ(logged.size(), static_cast<size_t>(kLogLineSize - 1));
  // The prefix takes 13 of the 4095 characters, leaving 4082 letters; the line end is cut off with
  // the rest.
  EXPECT_EQ(logged.substr(0, 13), "[OruFishEye] ");
  EXPECT_EQ(logged.find_first_not_of('a', 13), std::string::npos);
}
