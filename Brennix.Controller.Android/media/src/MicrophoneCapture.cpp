#include "brennix/app/media/MicrophoneCapture.h"

#include <pthread.h>

#include <stdexcept>
#include <vector>

#include <QThreadPool>

#include "brennix/android/AudioRecord.h"
#include "brennix/android/AudioTrack.h"
#include "brennix/android/Build.h"
#include "brennix/android/Context.h"
#include "brennix/android/MediaCodec.h"
#include "brennix/android/Process.h"
#include "brennix/app/media/MediaFaults.h"
#include "brennix/app/media/OpusAudioEncoder.h"
#include "brennix/runtime/Log.h"

namespace brennix::app::media {

using android::AudioRecord;

std::function<bool()> MicrophoneCapture::RecordPermissionCheck;

namespace {

// The echo canceller and noise suppressor, where the device has them.
void EnableVoiceEffects(AudioRecord& recorder, std::unique_ptr<android::AcousticEchoCanceler>& echo,
                        std::unique_ptr<android::NoiseSuppressor>& noise) {
  if (android::AcousticEchoCanceler::IsAvailable()) {
    echo = android::AcousticEchoCanceler::Create(recorder.GetAudioSessionId());
    if (echo) echo->SetEnabled(true);
  }
  if (android::NoiseSuppressor::IsAvailable()) {
    noise = android::NoiseSuppressor::Create(recorder.GetAudioSessionId());
    if (noise) noise->SetEnabled(true);
  }
}

// Hands each read to `frames` until a stop is asked for or a read fails.
template <class Report>
void ReadUntilStopped(const std::atomic<bool>& stopRequested, AudioRecord& recorder,
                      const MicrophoneCapture::FrameSink& frames, const Report& report) {
  std::vector<float> frame(MicrophoneCapture::ReadSamples);
  while (!stopRequested.load()) {
    const int n = recorder.Read(frame);
    if (n < 0) {
      if (!stopRequested.load()) report(QStringLiteral("the microphone read failed (%1); capture stopped").arg(n));
      break;
    }
    if (n > 0 && !stopRequested.load()) frames(std::span<const float>(frame.data(), static_cast<std::size_t>(n)));
  }
}

void ReleaseCapture(AudioRecord* recorder, android::AcousticEchoCanceler* echo, android::NoiseSuppressor* noise) {
  if (echo) echo->Release();
  if (noise) noise->Release();
  if (recorder) {
    try {
      if (recorder->GetState() == AudioRecord::StateInitialized) recorder->Stop();
    } catch (...) {
    }
    recorder->Release();
    log::Info(log::AppTag, "microphone capture stopped");
  }
}

}  // namespace

std::optional<QString> MicrophoneCapture::GetUnavailableReason() {
  try {
    if (auto* context = android::ApplicationContext();
        context && !context->HasSystemFeature(android::FeatureMicrophone))
      return QStringLiteral("this device has no microphone");
  } catch (...) {
  }
  return OpusAudioEncoder::GetUnavailableReason();
}

bool MicrophoneCapture::HasRecordPermission() {
  try {
    return RecordPermissionCheck ? RecordPermissionCheck() : true;
  } catch (...) {
    return false;
  }
}

MicrophoneCapture::~MicrophoneCapture() {
  Stop();
  if (JoinRetired()) return;
  // Destroyed on the capture thread itself: it cannot join itself, and a joinable
  // thread must not be destroyed. The run's state is shared with the thread, which
  // leaves its loop once this callback returns; the pool joins it.
  std::vector<std::unique_ptr<Run>> left;
  {
    std::lock_guard guard(lock_);
    left.swap(retired_);
  }
  for (auto& run : left) {
    auto thread = std::make_shared<std::thread>(std::move(run->thread));
    if (QThreadPool* pool = QThreadPool::globalInstance()) pool->start([thread] { thread->join(); });
    else thread->detach();  // the process is ending: nothing left to join it
  }
}

bool MicrophoneCapture::JoinRetired() {
  std::vector<std::unique_ptr<Run>> others;
  bool ownLeft = false;
  {
    std::lock_guard guard(lock_);
    // The calling thread's own run stays recorded: it cannot be joined from here.
    for (auto it = retired_.begin(); it != retired_.end();) {
      if ((*it)->thread.get_id() == std::this_thread::get_id()) {
        ownLeft = true;
        ++it;
      } else {
        others.push_back(std::move(*it));
        it = retired_.erase(it);
      }
    }
    joining_ += static_cast<int>(others.size());
  }
  // Outside the lock: a retiring thread's last callback may still call in.
  for (auto& run : others)
    if (run->thread.joinable()) run->thread.join();
  std::lock_guard guard(lock_);
  joining_ -= static_cast<int>(others.size());
  return !ownLeft;
}

void MicrophoneCapture::Start(FrameSink frames, ErrorSink errors) {
  if (!frames) throw std::invalid_argument("frames");
  if (!errors) throw std::invalid_argument("errors");
  {
    std::lock_guard guard(lock_);
    if (run_) return;
  }
  // The old thread ends before a new one starts, so callbacks never come from two.
  if (!JoinRetired()) return;  // Start from the retiring thread's own callback: not while it lives
  std::lock_guard guard(lock_);
  // Another call retired or started a run while this one joined, or an old
  // thread (being joined elsewhere) asks from its callback: no second source.
  if (run_ || !retired_.empty() || joining_ > 0) return;
  run_ = std::make_unique<Run>();
  run_->state = std::make_shared<RunState>();
  run_->thread = std::thread([state = run_->state, frames = std::move(frames), errors = std::move(errors)] {
    pthread_setname_np(pthread_self(), "BrennixMicIn");
    android::RaiseThreadPriority(android::Process::ThreadPriorityAboveNormal, "microphone capture");
    CaptureLoop(*state, frames, errors);
  });
}

void MicrophoneCapture::Stop() {
  std::unique_ptr<Run> run;
  {
    std::lock_guard guard(lock_);
    run = std::move(run_);
    if (run) run->state->stopRequested = true;
  }
  if (!run) {
    JoinRetired();
    return;
  }
  if (run->thread.get_id() == std::this_thread::get_id()) {
    std::lock_guard guard(lock_);
    retired_.push_back(std::move(run));
    return;
  }
  run->thread.join();
}

void MicrophoneCapture::CaptureLoop(RunState& run, const FrameSink& frames, const ErrorSink& errors) {
  auto report = [&](const QString& text) {
    if (run.stopRequested.load()) return;
    try {
      errors(text);
    } catch (const std::exception& error) {
      log::Failure(log::AppTag, "microphone error callback failed", error);
    } catch (...) {
    }
  };
  if (!HasRecordPermission()) {
    report(QStringLiteral("no permission to record audio"));
    return;
  }
  const int minimum =
      AudioRecord::GetMinBufferSize(48000, android::AudioFormat::ChannelInMono, android::AudioFormat::EncodingPcmFloat);
  if (minimum <= 0) {
    report(QStringLiteral("the microphone has no usable buffer size"));
    return;
  }
  std::unique_ptr<AudioRecord> recorder;
  std::unique_ptr<android::AcousticEchoCanceler> echo;
  std::unique_ptr<android::NoiseSuppressor> noise;
  try {
    recorder =
        std::make_unique<AudioRecord>(AudioRecord::SourceVoiceCommunication, 48000, android::AudioFormat::ChannelInMono,
                                      android::AudioFormat::EncodingPcmFloat, std::max(minimum, MinimumBufferBytes));
    if (recorder->GetState() != AudioRecord::StateInitialized) {
      report(QStringLiteral("the microphone could not be opened (is another app using it?)"));
    } else {
      EnableVoiceEffects(*recorder, echo, noise);
      recorder->StartRecording();
      if (recorder->GetRecordingState() != AudioRecord::RecordStateRecording) {
        report(QStringLiteral("the microphone did not start recording (is another app using it?)"));
      } else {
        log::Info(log::AppTag, "microphone: echo canceller ", echo ? "active" : "missing", ", noise suppressor ",
                  noise ? "active" : "missing");
        ReadUntilStopped(run.stopRequested, *recorder, frames, report);
      }
    }
  } catch (const android::IllegalStateException& error) {
    report(QStringLiteral("the microphone failed: %1; capture stopped").arg(QString::fromUtf8(error.what())));
  } catch (const std::logic_error& error) {
    report(QStringLiteral("the microphone failed: %1; capture stopped").arg(QString::fromUtf8(error.what())));
  } catch (const std::exception& error) {
    // Anything else would end the process from a thread root: it ends the run
    // and is told, like the expected failures.
    log::Failure(log::AppTag, "microphone capture thread failed", error);
    MediaFaults::Report(QStringLiteral("microphone"), QString::fromUtf8(error.what()));
    report(QStringLiteral("the microphone failed: %1; capture stopped").arg(QString::fromUtf8(error.what())));
  } catch (...) {
    MediaFaults::Report(QStringLiteral("microphone"), QStringLiteral("unknown failure"));
    report(QStringLiteral("the microphone failed; capture stopped"));
  }
  ReleaseCapture(recorder.get(), echo.get(), noise.get());
}

}  // namespace brennix::app::media
