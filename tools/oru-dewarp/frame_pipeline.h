// The hand-over points between the decoding thread, the dewarping threads
// and the writing thread: a bounded first-in first-out queue, and a bounded
// reorder buffer that gives the results back in frame order.
#ifndef ORU_DEWARP_FRAME_PIPELINE_H
#define ORU_DEWARP_FRAME_PIPELINE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <mutex>
#include <string>

#include "picture.h"
#include "source_frame.h"

// One frame on its way through the tool.
struct FrameJob {
  int64_t index = 0; // position among the frames dewarped, from 0
  SourceFrame source;
  Picture result;
  double libraryMs = 0; // time inside ProcessFrame
  std::string note;     // a line for the user, printed when the frame is written
};

// Blocking queue of jobs with a fixed capacity. Close() wakes every waiter:
// Push then refuses, Pop hands out what is left and then nothing.
class JobQueue {
public:
  explicit JobQueue(size_t capacity) : capacity_(capacity) {}
  bool Push(std::unique_ptr<FrameJob> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    notFull_.wait(lock, [&] { return closed_ || jobs_.size() < capacity_; });
    if (closed_) return false;
    jobs_.push_back(std::move(job));
    notEmpty_.notify_one();
    return true;
  }
  std::unique_ptr<FrameJob> Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) return nullptr;
    std::unique_ptr<FrameJob> job = std::move(jobs_.front());
    jobs_.pop_front();
    notFull_.notify_one();
    return job;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }
  // True while the queue holds as many jobs as it takes: its consumers are
  // the slower side.
  bool Full() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_ && jobs_.size() >= capacity_;
  }

private:
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<std::unique_ptr<FrameJob>> jobs_;
  bool closed_ = false;
};

// Results of several dewarping threads, taken out strictly by index. A
// thread whose result is more than capacity frames ahead of the next one to
// be written waits, so memory stays bounded; the result that is due next is
// always accepted, so the threads cannot block each other.
class OrderedResults {
public:
  OrderedResults(int64_t first, size_t capacity) : next_(first), capacity_(static_cast<int64_t>(capacity)) {}
  bool Put(std::unique_ptr<FrameJob> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int64_t index = job->index;
    changed_.wait(lock, [&] { return closed_ || index < next_ + capacity_; });
    if (closed_) return false;
    done_[index] = std::move(job);
    changed_.notify_all();
    return true;
  }
  // The next result in order; null when the producers have all finished
  // without it, or after Close. Returns every 100 ms with *timedOut set so
  // that the caller can look at interruptions. *waited tells whether the
  // result was not there yet when asked for.
  std::unique_ptr<FrameJob> Take(bool* timedOut, bool* waited) {
    std::unique_lock<std::mutex> lock(mutex_);
    *timedOut = false;
    auto ready = [&] { return closed_ || producers_ == 0 || done_.count(next_) != 0; };
    *waited = !ready();
    if (!changed_.wait_for(lock, std::chrono::milliseconds(100), ready)) {
      *timedOut = true;
      return nullptr;
    }
    auto found = done_.find(next_);
    if (closed_ || found == done_.end()) return nullptr;
    std::unique_ptr<FrameJob> job = std::move(found->second);
    done_.erase(found);
    ++next_;
    changed_.notify_all();
    return job;
  }
  void AddProducer() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++producers_;
  }
  void ProducerDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    --producers_;
    changed_.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // A producer that lost its job: the frame it held never comes, so the
  // results after it can never be written. Keeps the first message and
  // closes, which wakes the producers waiting to put results that are too
  // far ahead and the taker waiting for the lost frame.
  void Fail(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty()) failure_ = message.empty() ? std::string("a dewarping thread failed") : message;
    closed_ = true;
    changed_.notify_all();
  }
  std::string failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int64_t, std::unique_ptr<FrameJob>> done_;
  std::string failure_;
  int64_t next_;
  int64_t capacity_;
  int producers_ = 0;
  bool closed_ = false;
};

// Jobs that were written, kept for their buffers so that frames of the same
// size are not allocated again.
class JobPool {
public:
  std::unique_ptr<FrameJob> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return std::make_unique<FrameJob>();
    std::unique_ptr<FrameJob> job = std::move(free_.back());
    free_.pop_back();
    return job;
  }
  void Return(std::unique_ptr<FrameJob> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(job));
  }
  // Every job kept, for freeing elsewhere.
  std::deque<std::unique_ptr<FrameJob>> TakeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<std::unique_ptr<FrameJob>> all;
    all.swap(free_);
    return all;
  }

private:
  std::mutex mutex_;
  std::deque<std::unique_ptr<FrameJob>> free_;
};

#endif
