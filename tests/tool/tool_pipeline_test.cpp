// The tool's ordered buffer between its dewarping threads and its writer:
// results finishing out of order come out in frame order, the end of the
// input ends the writing, and a dewarping thread that fails (and so never
// delivers the frame it held) ends it too, with its message, instead of
// leaving the writer waiting for that frame while the other threads wait
// for room.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "frame_pipeline.h"

namespace {

std::unique_ptr<FrameJob> Job(int64_t index) {
  auto job = std::make_unique<FrameJob>();
  job->index = index;
  job->libraryMs = static_cast<double>(index); // tells the jobs apart
  return job;
}

// Takes until the buffer says the end, skipping the 100 ms wake-ups.
std::vector<int64_t> TakeAll(OrderedResults* results) {
  std::vector<int64_t> taken;
  while (true) {
    bool timedOut = false, waited = false;
    std::unique_ptr<FrameJob> job = results->Take(&timedOut, &waited);
    if (timedOut) continue;
    if (job == nullptr) return taken;
    EXPECT_EQ(job->libraryMs, static_cast<double>(job->index));
    taken.push_back(job->index);
  }
}

struct OrderCase {
  int producers;
  int frames;
  size_t capacity;
};

TEST(ToolOrderedResults, ResultsFinishingOutOfOrderComeOutInOrder) {
  const OrderCase cases[] = {{1, 20, 1}, {2, 40, 2}, {3, 60, 3}, {4, 100, 6}, {8, 200, 10}};
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.producers << " producers, " << c.frames << " frames, room " << c.capacity);
    OrderedResults results(0, c.capacity);
    // Each producer delivers its share (every producers-th frame) in an order
    // shuffled within windows that the room allows.
    std::vector<std::thread> threads;
    for (int p = 0; p < c.producers; ++p) {
      results.AddProducer();
      threads.emplace_back([&results, &c, p] {
        std::vector<int64_t> mine;
        for (int64_t i = p; i < c.frames; i += c.producers) mine.push_back(i);
        std::mt19937 random(static_cast<unsigned>(17 + p));
        // Swapping neighbours only while both fit in the room ahead of the
        // writer: the buffer is bounded, so a producer may not put a frame
        // that is too far ahead while holding back the one that is due.
        for (size_t k = 0; k + 1 < mine.size(); k += 2) {
          if (mine[k + 1] - mine[k] < static_cast<int64_t>(c.capacity) && random() % 2 == 0) {
            std::swap(mine[k], mine[k + 1]);
          }
        }
        for (int64_t index : mine) EXPECT_TRUE(results.Put(Job(index)));
        results.ProducerDone();
      });
    }
    std::vector<int64_t> taken = TakeAll(&results);
    for (std::thread& t : threads) t.join();
    std::vector<int64_t> expected(static_cast<size_t>(c.frames));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(results.failure(), "");
  }
}

TEST(ToolOrderedResults, EndOfInputEndsTheWriting) {
  // No frames at all, and frames that stop short: the writer sees the end
  // once the last producer is done, never a timeout loop.
  for (int frames : {0, 1, 5}) {
    SCOPED_TRACE(frames);
    OrderedResults results(0, 8);
    results.AddProducer();
    bool timedOut = true, waited = false;
    if (frames == 0) {
      // A producer still running and nothing put: the taker wakes with a timeout.
      EXPECT_EQ(results.Take(&timedOut, &waited), nullptr);
      EXPECT_TRUE(timedOut);
    }
    for (int i = 0; i < frames; ++i) ASSERT_TRUE(results.Put(Job(i)));
    results.ProducerDone();
    std::vector<int64_t> taken = TakeAll(&results);
    EXPECT_EQ(taken.size(), static_cast<size_t>(frames));
    EXPECT_EQ(results.Take(&timedOut, &waited), nullptr);
    EXPECT_FALSE(timedOut);
  }
}

TEST(ToolOrderedResults, AFailedProducerEndsTheWritingWithItsMessage) {
  // Producer A fails on frame 0; producer B has frames 1, 2 and 3 ready,
  // and frame 3 lies beyond the room of 3 ahead of frame 0, so B waits in
  // Put. Both must come back: B's Put refused, the taker at the end.
  OrderedResults results(0, 3);
  results.AddProducer(); // A
  results.AddProducer(); // B
  ASSERT_TRUE(results.Put(Job(1)));
  ASSERT_TRUE(results.Put(Job(2)));
  bool putThree = true;
  std::thread b([&] {
    putThree = results.Put(Job(3));
    results.ProducerDone();
  });
  results.Fail("dewarping frame 1 failed: the device was lost");
  results.ProducerDone(); // A
  b.join();
  EXPECT_FALSE(putThree);
  bool timedOut = true, waited = false;
  EXPECT_EQ(results.Take(&timedOut, &waited), nullptr);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(results.failure(), "dewarping frame 1 failed: the device was lost");
  // The first failure is the one reported.
  results.Fail("a later failure");
  EXPECT_EQ(results.failure(), "dewarping frame 1 failed: the device was lost");
}

TEST(ToolOrderedResults, AFailedProducerWakesATakerWaitingForItsFrame) {
  // The writer already waits for frame 0 when its producer fails while
  // another producer is still running.
  OrderedResults results(0, 2);
  results.AddProducer();
  results.AddProducer();
  ASSERT_TRUE(results.Put(Job(1)));
  std::vector<int64_t> taken;
  std::thread writer([&] { taken = TakeAll(&results); });
  results.Fail("lost");
  writer.join(); // without the failure this waits for ever: a producer is still counted
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(results.failure(), "lost");
}

} // namespace
