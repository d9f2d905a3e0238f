#pragma once
// Subscribes every event of a SessionClient and records what arrived, for tests.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QThread>

#include "brennix/client/SessionClient.h"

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
 public:
  explicit SessionRecorder(SessionClient& client, bool presentFrames = true) : client_(client) {
    client.ConnectionStateChanged.Add([this](int s) {
      std::lock_guard lock(mutex_);
      states.push_back(s);
      ++eventsRaised;
    });
    client.StatusMessage.Add([this](const StatusMessageArgs& a) {
      std::lock_guard lock(mutex_);
      statuses.push_back(a);
      ++eventsRaised;
    });
    client.Closed.Add([this] {
      closed.fetch_add(1);
      ++eventsRaised;
    });
    frameToken = client.VideoFrameReady.Add([this, presentFrames](const VideoFrame& f) {
      {
        std::lock_guard lock(mutex_);
        if (client_.FramePending.load() == 0) framesRaisedWhilePending++;  // the flag must be set by now
        frames.push_back(f);
      }
      ++eventsRaised;
      if (presentFrames) client_.FramePending.exchange(0);
    });
    client.VideoFormatChanged.Add([this](const VideoFormatInfo& f) {
      std::lock_guard lock(mutex_);
      formats.push_back(f);
      ++eventsRaised;
    });
    client.HostDisplaysReceived.Add([this](const QList<HostDisplayItem>& d) {
      std::lock_guard lock(mutex_);
      displays = d;
      ++eventsRaised;
    });
    client.HostStateChanged.Add([this](const HostStateInfo&) {
      hostStates.fetch_add(1);
      ++eventsRaised;
    });
    client.FeaturesChanged.Add([this] {
      features.fetch_add(1);
      ++eventsRaised;
    });
    client.EntryValueReceived.Add([this](const QString& v) {
      std::lock_guard lock(mutex_);
      entryValues.push_back(v);
      ++eventsRaised;
    });
    client.GamepadFeedbackReceived.Add([this](const core::GamepadFeedback& f) {
      std::lock_guard lock(mutex_);
      feedback.push_back(f);
      ++eventsRaised;
    });
    client.StreamStatisticsUpdated.Add([this](double fps, double) {
      lastFps.store(fps);
      ++eventsRaised;
    });
    client.LinkQualityChanged.Add([this] { ++eventsRaised; });
  }

  template <class T>
  T Locked(const std::function<T()>& read) {
    std::lock_guard lock(mutex_);
    return read();
  }
  std::vector<int> States() { return Locked<std::vector<int>>([this] { return states; }); }
  bool WaitForState(int state, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return client_.ConnectionState() == state; }, limit);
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
  EventToken frameToken = 0;

 private:
  SessionClient& client_;
};

}  // namespace brennix::client::testing
