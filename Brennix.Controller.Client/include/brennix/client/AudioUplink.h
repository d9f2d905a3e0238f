#pragma once
// Carries the microphone to the host: pulls mono samples from a capture source,
// frames them as 20 ms stereo blocks, encodes them and hands each packet to the
// sender. The application decides when it runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QString>

#include "brennix/client/AudioContracts.h"
#include "brennix/client/ClientEvent.h"
#include "brennix/client/ClientLogger.h"

namespace brennix::client {

class AudioUplink {
 public:
  using CaptureFactory = std::function<std::unique_ptr<IAudioCapture>()>;
  using EncoderFactory = std::function<std::unique_ptr<IAudioEncoder>()>;
  using PacketSender = std::function<void(const QByteArray&)>;

  static constexpr int MonoSamplesPerBlock = 960;  // 20 ms at 48 kHz

  AudioUplink(CaptureFactory captureFactory, PacketSender sender, EncoderFactory encoderFactory,
              const ClientLogger* logger = nullptr);
  ~AudioUplink();
  AudioUplink(const AudioUplink&) = delete;
  AudioUplink& operator=(const AudioUplink&) = delete;

  // Raised (on the capture thread, or on the caller's when starting fails) when the
  // uplink stops because of an error, once per run: the run stops sending at its
  // first failure and IsEnabled turns false; the text is for the user.
  ClientEvent<const QString&> Failed;

  // Cheap when nothing changes; never throws.
  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  void Dispose();

 private:
  void OnSamples(std::span<const float> mono);
  void Fail(const QString& message);
  static void StopCapture(IAudioCapture* capture);

  CaptureFactory captureFactory_;
  PacketSender sender_;
  EncoderFactory encoderFactory_;
  ClientLogger logger_;

  mutable std::mutex mutex_;  // UI-thread state: capture, encoder, enabled
  std::unique_ptr<IAudioCapture> capture_;
  std::shared_ptr<IAudioEncoder> encoder_;
  bool running_ = false;  // the capture was started and not yet stopped
  bool disposed_ = false;
  std::atomic<bool> failed_{false};  // the current run has failed

  // Capture thread only (reset before each start).
  std::vector<float> block_;
  std::shared_ptr<IAudioEncoder> activeEncoder_;
};

}  // namespace brennix::client
