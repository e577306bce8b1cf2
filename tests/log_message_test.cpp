/*
 * Checks where a log line ends up, in what form and from which level on. LogMessage writes to the
 * channel of the innermost LogScope open on the calling thread and, outside any scope, to the
 * channel set last; LogProcessMessage goes to the channel set last even inside a scope. Where no
 * channel is left, or its sink has no function, the line lands on standard error with its prefix.
 * The tests observe both ends: a Received object collects what a sink is handed, and captured
 * standard error shows the rest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/log_message.h"

namespace {

// Takes a plain function pointer, so only lambdas without captures can be passed; whatever they
// need, such as the long string below, has to be built inside them.
std::string Logged(void (*emit)()) {
  testing::internal::CaptureStderr();
  emit();
  return testing::internal::GetCapturedStderr();
}

// A host's receiver: every line with its level.
struct Received {
  std::vector<std::pair<int32_t, std::string>> lines;
  // Static, so that its address fits the sink's function pointer; the object comes back through
  // the user pointer. The text is copied into a string, so the record doesn't depend on the
  // logger's buffer after the call.
  static void Take(void* user, int32_t level, const char* text) {
    static_cast<Received*>(user)->lines.emplace_back(level, text);
  }
};

// The sink holds only the address of received, which must therefore outlive every line sent
// through it. The default minimum of 0 lets Debug lines through.
LogSink SinkInto(Received* received, int32_t minimumLevel = 0) {
  return LogSink{&Received::Take, received, minimumLevel};
}

} // namespace

TEST(LogMessage, PrefixesTheFormattedTextAndAddsNoLineEnd) {
  EXPECT_EQ(Logged([] { LogMessage(LogLevel::Debug, "new FishEyeInstance\n"); }), "[OruFishEye] new FishEyeInstance\n");
  EXPECT_EQ(Logged([] { LogMessage(LogLevel::Debug, "Quality level = %d\n", 4); }), "[OruFishEye] Quality level = 4\n");
  EXPECT_EQ(Logged([] { LogMessage(LogLevel::Info, "%s", ""); }), "[OruFishEye] ");
  EXPECT_EQ(Logged([] { LogMessage(LogLevel::Error, "no end"); }), "[OruFishEye] no end");
  EXPECT_EQ(Logged([] { LogProcessMessage(LogLevel::Warning, "CreateProcess failed (%d).\n", 2); }),
            "[OruFishEye] CreateProcess failed (2).\n");
}

// The prefix takes 13 characters, so 4095 - 13 = 4082 of the 10000 letters remain.
TEST(LogMessage, AnOverlongLineIsCutAtTheEndOfTheBuffer) {
  std::string logged = Logged([] {
    std::string text(10000, 'a');
    LogMessage(LogLevel::Debug, "%s\n", text.c_str());
  });
  // The 4096-byte buffer holds the prefix, the text and the terminating zero.
  ASSERT_EQ(logged.size(), static_cast<size_t>(kLogLineSize - 1));
  EXPECT_EQ(logged.substr(0, 13), "[OruFishEye] ");
  // Finding nothing but letters up to the end also proves that the line end was cut off with the
  // surplus text.
  EXPECT_EQ(logged.find_first_not_of('a', 13), std::string::npos);
}

TEST(LogChannel, SinkGetsTheTextWithoutPrefixOrLineEndAndItsLevel) {
  Received received;
  LogChannel channel;
  channel.Set(SinkInto(&received));
  std::string other = Logged([] {});
  {
    LogScope scope(&channel);
    // Capturing inside the scope shows that a line handed to a sink isn't written to standard
    // error as well.
    testing::internal::CaptureStderr();
    LogMessage(LogLevel::Debug, "new FishEyeInstance\n");
    LogMessage(LogLevel::Info, "Current Device Is %s %s\n", "Portable", "cpu");
    LogMessage(LogLevel::Error, "no end");
    // Both characters of a CR LF pair are stripped, not just the last one.
    LogMessage(LogLevel::Warning, "two ends\r\n");
    other = testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(other, "");
  // In the order of the calls, not of the levels: the Error line (3) was sent before the Warning
  // (2).
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {0, "new FishEyeInstance"}, {1, "Current Device Is Portable cpu"}, {3, "no end"}, {2, "two ends"}};
  EXPECT_EQ(received.lines, expected);
  // The overlong line reaches the sink cut as standard error gets it.
  {
    LogScope scope(&channel);
    std::string text(10000, 'b');
    LogMessage(LogLevel::Error, "%s\n", text.c_str());
  }
  ASSERT_EQ(received.lines.size(), 5u);
  // The prefix counts against the buffer even though the sink never sees it, hence the 13 taken
  // off here.
  EXPECT_EQ(received.lines.back().second, std::string(kLogLineSize - 1 - 13, 'b'));
}

TEST(LogChannel, MinimumLevelDropsLowerLinesForSinksAndStandardError) {
  struct Case {
    int32_t minimumLevel;
    bool toFunction;
    size_t delivered; // of one line at each of the four levels
  };
  // A line passes when its level is at least the minimum: with 1, Info, Warning and Error pass,
  // which makes 3. The silent level stops even Error.
  const Case cases[] = {{0, true, 4}, {1, true, 3}, {3, true, 1}, {kLogLevelSilent, true, 0},
                        {0, false, 4}, {2, false, 2}, {3, false, 1}, {kLogLevelSilent, false, 0}};
  for (const Case& c : cases) {
    Received received;
    LogChannel channel;
    // A sink without a function still carries its minimum level, which then filters what goes to
    // standard error.
    channel.Set(c.toFunction ? SinkInto(&received, c.minimumLevel) : LogSink{nullptr, nullptr, c.minimumLevel});
    testing::internal::CaptureStderr();
    {
      LogScope scope(&channel);
      for (LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error}) {
        LogMessage(level, "level %d\n", static_cast<int>(level));
      }
    }
    std::string err = testing::internal::GetCapturedStderr();
    // Each message ends in exactly one line feed, so counting line feeds counts lines.
    const size_t errLines = static_cast<size_t>(std::count(err.begin(), err.end(), '\n'));
    EXPECT_EQ(c.toFunction ? received.lines.size() : errLines, c.delivered) << "minimum " << c.minimumLevel;
    // The destination not chosen has to stay empty, so a line delivered to both would fail here.
    EXPECT_EQ(c.toFunction ? errLines : received.lines.size(), 0u) << "minimum " << c.minimumLevel;
    if (c.delivered > 0 && !c.toFunction) {
      // The highest level is always among those kept, and comes last.
      const std::string last = "[OruFishEye] level 3\n";
      // Stops the test before the subtraction below could wrap around and make substr throw.
      ASSERT_GE(err.size(), last.size());
      EXPECT_EQ(err.substr(err.size() - last.size()), last) << err;
    }
  }
}

// Channel b is set last, yet "one" and "three" reach a: an open scope takes precedence over the
// order of setting. Closing the inner scope brings a back rather than leaving no channel.
TEST(LogChannel, ScopesNestAndRestoreTheOuterChannel) {
  Received outer, inner;
  LogChannel a, b;
  a.Set(SinkInto(&outer));
  b.Set(SinkInto(&inner));
  {
    LogScope first(&a);
    LogMessage(LogLevel::Info, "one\n");
    {
      LogScope second(&b);
      LogMessage(LogLevel::Info, "two\n");
    }
    LogMessage(LogLevel::Info, "three\n");
  }
  ASSERT_EQ(outer.lines.size(), 2u);
  EXPECT_EQ(outer.lines[0].second, "one");
  EXPECT_EQ(outer.lines[1].second, "three");
  ASSERT_EQ(inner.lines.size(), 1u);
  EXPECT_EQ(inner.lines[0].second, "two");
}

TEST(LogChannel, ProcessLinesGoToTheChannelSetLastWhileItLives) {
  Received first, second;
  // Held by pointer so that the test can destroy each channel at a chosen moment. The receivers
  // are declared first and so outlive both.
  auto a = std::make_unique<LogChannel>();
  auto b = std::make_unique<LogChannel>();
  a->Set(SinkInto(&first));
  b->Set(SinkInto(&second));
  {
    // Even inside a's call a process line goes to the sink set last.
    LogScope scope(a.get());
    LogProcessMessage(LogLevel::Debug, "probe one\n");
  }
  // Lines outside any core's call count as the process's.
  LogMessage(LogLevel::Debug, "outside\n");
  ASSERT_EQ(second.lines.size(), 2u);
  EXPECT_EQ(second.lines[0].second, "probe one");
  EXPECT_EQ(second.lines[1].second, "outside");
  EXPECT_TRUE(first.lines.empty());

  // Setting a again makes it the last one; destroying it hands back to b.
  a->Set(SinkInto(&first));
  LogProcessMessage(LogLevel::Debug, "probe two\n");
  ASSERT_EQ(first.lines.size(), 1u);
  EXPECT_EQ(first.lines[0].second, "probe two");
  a.reset();
  LogProcessMessage(LogLevel::Debug, "probe three\n");
  ASSERT_EQ(second.lines.size(), 3u);
  EXPECT_EQ(second.lines[2].second, "probe three");
  // With no channel left, standard error.
  b.reset();
  EXPECT_EQ(Logged([] { LogProcessMessage(LogLevel::Debug, "probe four\n"); }), "[OruFishEye] probe four\n");
  // Unchanged counts show that the fourth probe reached neither of the destroyed channels' sinks.
  EXPECT_EQ(first.lines.size(), 1u);
  EXPECT_EQ(second.lines.size(), 3u);
}

TEST(LogChannel, GetReturnsTheSinkInForce) {
  Received received;
  LogChannel channel;
  LogSink initial = channel.Get();
  EXPECT_EQ(initial.function, nullptr);
  EXPECT_EQ(initial.minimumLevel, 0);
  // A minimum of 2 differs from the initial 0, so the level read back can only come from this
  // call.
  channel.Set(SinkInto(&received, 2));
  LogSink now = channel.Get();
  EXPECT_EQ(now.function, &Received::Take);
  EXPECT_EQ(now.user, &received);
  EXPECT_EQ(now.minimumLevel, 2);
}

TEST(LogChannel, ThreadsWriteToTheirOwnScopesChannel) {
  constexpr int kLines = 2000;
  Received received[2];
  LogChannel channels[2];
  // Both sinks are in place before a thread starts, so no line can find its channel still without
  // one.
  for (int t = 0; t < 2; ++t) channels[t].Set(SinkInto(&received[t]));
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // The index is captured by value because the loop goes on changing t while the thread runs;
    // the rest is shared by reference and stays alive until the joins.
    threads.emplace_back([&, t] {
      LogScope scope(&channels[t]);
      for (int i = 0; i < kLines; ++i) LogMessage(LogLevel::Info, "thread %d line %d\n", t, i);
    });
  }
  // Meanwhile the process's sink changes hands: lines of the two scopes
  // must not follow it.
  for (int i = 0; i < 200; ++i) channels[i % 2].Set(SinkInto(&received[i % 2]));
  // Received has no lock of its own, so its lines are read only once both writers have finished.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(received[t].lines.size(), static_cast<size_t>(kLines)) << t;
    for (int i = 0; i < kLines; ++i) {
      // Position i must hold line i of the same thread, which rules out lost, reordered and
      // strayed lines alike.
      ASSERT_EQ(received[t].lines[static_cast<size_t>(i)].second,
                "thread " + std::to_string(t) + " line " + std::to_string(i));
    }
  }
}
