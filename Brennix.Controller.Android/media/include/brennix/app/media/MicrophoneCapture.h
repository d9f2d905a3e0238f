#pragma once
// The session's microphone: one capture thread per run reading 48 kHz mono
// floats in reads of up to 960 samples from a voice-communication recorder,
// with the echo canceller and noise suppressor where the device has them.
// Frames and error texts go to the owner's callbacks on the capture thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QString>

#include "brennix/client/AudioContracts.h"

namespace brennix::app::media {

class MicrophoneCapture final : public client::IAudioCapture {
 public:
  static constexpr int ReadSamples = 960;
  static constexpr int MinimumBufferBytes = 15360;

  MicrophoneCapture() = default;
  // From a callback on the capture thread (the owner let go of it there) the run
  // ends after that callback and its thread is joined by the process's pool.
  ~MicrophoneCapture() override;

  // Throws std::invalid_argument naming the missing callback. Does nothing
  // while a run is recorded; waits for a thread that outlived its Stop first.
  void Start(FrameSink frames, ErrorSink errors) override;
  // Ends the run and joins its thread; from a callback on the capture thread it
  // returns at once and the run ends after that callback.
  void Stop() override;
  void Dispose() { Stop(); }

  static std::optional<QString> GetUnavailableReason();
  static bool HasRecordPermission();
  // The record-audio permission check; start-up installs the activity's.
  static std::function<bool()> RecordPermissionCheck;

 private:
  // What the capture thread reads: shared, so a thread that outlives its owner
  // still finds it.
  struct RunState {
    std::atomic<bool> stopRequested{false};
  };
  struct Run {
    std::shared_ptr<RunState> state;
    std::thread thread;
  };
  static void CaptureLoop(RunState& run, const FrameSink& frames, const ErrorSink& errors);
  // Joins the retired runs outside the lock; false when one is the calling thread.
  bool JoinRetired();

  std::mutex lock_;
  std::unique_ptr<Run> run_;
  // Runs stopped from their own thread: joined by the next Start, Stop or the destructor.
  std::vector<std::unique_ptr<Run>> retired_;
  int joining_ = 0;  // retired runs some call is joining now
};

}  // namespace brennix::app::media
