#pragma once
// Subscribes every event of a SessionClient and records what arrived, for tests.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QThread>

#include "brennix/client/SessionClient.h"
#include "brennix/runtime/Clock.h"

namespace brennix::client::testing {

// Waits, running the event loop, until `condition` holds.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(5);
  }
  return true;
}

class SessionRecorder {
  // A handler runs only while the recorder exists (the guard outlives it).
  struct Guard {
    std::mutex mutex;
    bool alive = true;
  };
  template <class F>
  auto Guarded(F handler) {
    return [guard = guard_, handler = std::move(handler)](const auto&... args) {
      std::lock_guard lock(guard->mutex);
      if (guard->alive) handler(args...);
    };
  }

 public:
  explicit SessionRecorder(SessionClient& client, bool presentFrames = true) : client_(client) {
    // Every handler goes through the guard: a test that returns early destroys the
    // recorder while the client's threads still raise events.
    client.ConnectionStateChanged.Add(Guarded([this](int s) {
      std::lock_guard lock(mutex_);
      states.push_back(s);
      ++eventsRaised;
    }));
    client.StatusMessage.Add(Guarded([this](const StatusMessageArgs& a) {
      std::lock_guard lock(mutex_);
      statuses.push_back(a);
      ++eventsRaised;
    }));
    client.Closed.Add(Guarded([this] {
      closed.fetch_add(1);
      ++eventsRaised;
    }));
    frameToken = client.VideoFrameReady.Add(Guarded([this, presentFrames](const VideoFrame& f) {
      {
        std::lock_guard lock(mutex_);
        if (client_.FramePending.load() == 0) framesRaisedWhilePending++;  // the flag must be set by now
        frames.push_back(f);
      }
      ++eventsRaised;
      if (presentFrames) client_.FramePending.exchange(0);
    }));
    client.VideoFormatChanged.Add(Guarded([this](const VideoFormatInfo& f) {
      std::lock_guard lock(mutex_);
      formats.push_back(f);
      ++eventsRaised;
    }));
    client.HostDisplaysReceived.Add(Guarded([this](const QList<HostDisplayItem>& d) {
      std::lock_guard lock(mutex_);
      displays = d;
      ++eventsRaised;
    }));
    client.HostStateChanged.Add(Guarded([this](const HostStateInfo&) {
      hostStates.fetch_add(1);
      ++eventsRaised;
    }));
    client.FeaturesChanged.Add(Guarded([this] {
      features.fetch_add(1);
      ++eventsRaised;
    }));
    client.EntryValueReceived.Add(Guarded([this](const QString& v) {
      std::lock_guard lock(mutex_);
      entryValues.push_back(v);
      ++eventsRaised;
    }));
    client.GamepadFeedbackReceived.Add(Guarded([this](const core::GamepadFeedback& f) {
      std::lock_guard lock(mutex_);
      feedback.push_back(f);
      ++eventsRaised;
    }));
    client.StreamStatisticsUpdated.Add(Guarded([this](double fps, double) {
      lastFps.store(fps);
      ticks.fetch_add(1);
      ++eventsRaised;
    }));
    client.LinkQualityChanged.Add(Guarded([this] { ++eventsRaised; }));
  }
  // Waits for a handler that is running; none runs after this.
  ~SessionRecorder() {
    std::lock_guard lock(guard_->mutex);
    guard_->alive = false;
  }
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  template <class T>
  T Locked(const std::function<T()>& read) {
    std::lock_guard lock(mutex_);
    return read();
  }
  std::vector<int> States() {
    return Locked<std::vector<int>>([this] { return states; });
  }
  bool WaitForState(int state, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return client_.ConnectionState() == state; }, limit);
  }

  // Moves a live session's manual clock on by `stepMs` at a time, each step seen by
  // the engine (its statistics tick, raised once per second of the clock) before the
  // next, until `done` holds. The steps it took, or -1 when `done` did not hold within
  // `maxSteps` or the engine did not answer a step within 3 s.
  int StepUntil(ManualClock& clock, const std::function<bool()>& done, int maxSteps, std::int64_t stepMs = 1000) {
    for (int step = 1; step <= maxSteps; ++step) {
      const int seen = ticks.load();
      clock.Advance(stepMs);
      if (!WaitUntil([&] { return done() || ticks.load() > seen; }, std::chrono::seconds(3))) return -1;
      if (done()) return step;
    }
    return -1;
  }

  std::mutex mutex_;
  std::vector<int> states;
  std::vector<StatusMessageArgs> statuses;
  std::vector<VideoFrame> frames;
  std::vector<VideoFormatInfo> formats;
  QList<HostDisplayItem> displays;
  std::vector<QString> entryValues;
  std::vector<core::GamepadFeedback> feedback;
  std::atomic<int> closed{0};
  std::atomic<int> hostStates{0};
  std::atomic<int> features{0};
  std::atomic<int> framesRaisedWhilePending{0};
  std::atomic<int> eventsRaised{0};
  std::atomic<double> lastFps{0};
  std::atomic<int> ticks{0};  // statistics ticks
  EventToken frameToken = 0;

 private:
  std::shared_ptr<Guard> guard_ = std::make_shared<Guard>();
  SessionClient& client_;
};

}  // namespace brennix::client::testing
