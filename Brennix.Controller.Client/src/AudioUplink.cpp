#include "brennix/client/AudioUplink.h"

#include <algorithm>

#include "brennix/runtime/Log.h"

namespace brennix::client {

AudioUplink::AudioUplink(CaptureFactory captureFactory, PacketSender sender, EncoderFactory encoderFactory,
                         const ClientLogger* logger)
    : captureFactory_(std::move(captureFactory)),
      sender_(std::move(sender)),
      encoderFactory_(std::move(encoderFactory)),
      logger_(logger ? *logger : ClientLogger("Uplink")) {}

AudioUplink::~AudioUplink() { Dispose(); }

bool AudioUplink::IsEnabled() const {
  std::lock_guard lock(mutex_);
  return running_ && !failed_;
}

void AudioUplink::Fail(const QString& message) {
  // The first failure of a run stops it: later samples are dropped and later errors
  // of the same run are not raised again. The capture itself is stopped by the next
  // SetEnabled (never from here: this may run on the capture's own thread).
  if (failed_.exchange(true)) return;
  logger_.Log("microphone uplink failed: {}", message.toStdString());
  Failed.Raise(message);
}

void AudioUplink::StopCapture(IAudioCapture* capture) {
  try {
    if (capture) capture->Stop();
  } catch (const std::exception& e) {
    log::Failure("Uplink", "stopping the capture failed", e);
  }
}

void AudioUplink::SetEnabled(bool enabled) {
  std::unique_lock lock(mutex_);
  if (disposed_ || (enabled && running_ && !failed_) || (!enabled && !running_)) return;
  if (running_) {
    // Disabling, or enabling again after a failure: the failed run ends first.
    running_ = false;
    auto* capture = capture_.get();
    lock.unlock();
    StopCapture(capture);
    if (!enabled) return;
    lock.lock();
    if (disposed_ || running_) return;
  }
  QString failure;
  IAudioCapture* capture = nullptr;
  try {
    if (!encoder_) {
      encoder_ = encoderFactory_ ? std::shared_ptr<IAudioEncoder>(encoderFactory_()) : nullptr;
      if (!encoder_) failure = QStringLiteral("no audio encoder");
    }
    if (failure.isEmpty() && !capture_) {
      capture_ = captureFactory_ ? captureFactory_() : nullptr;
      if (!capture_) failure = QStringLiteral("no microphone");
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  failed_ = false;
  if (failure.isEmpty()) {
    block_.clear();
    block_.reserve(MonoSamplesPerBlock * 2);
    activeEncoder_ = encoder_;
    running_ = true;
    capture = capture_.get();
  }
  lock.unlock();
  if (capture) {
    // Outside the lock: a capture may report an error from inside Start, and the
    // handler may disable the uplink at once.
    try {
      capture->Start([this](std::span<const float> samples) { OnSamples(samples); },
                     [this](const QString& error) { Fail(error); });
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
      std::lock_guard relock(mutex_);
      running_ = false;
    }
  }
  if (!failure.isEmpty()) Fail(failure);
}

void AudioUplink::OnSamples(std::span<const float> mono) {
  if (failed_) return;
  // The encoder takes exactly 20 ms of interleaved stereo: each mono sample goes to
  // both channels.
  for (float sample : mono) {
    block_.push_back(sample);
    block_.push_back(sample);
    if (block_.size() == static_cast<std::size_t>(MonoSamplesPerBlock) * 2) {
      std::vector<QByteArray> packets;
      try {
        packets = activeEncoder_->Encode(block_);
      } catch (const std::exception& e) {
        block_.clear();
        Fail(QString::fromUtf8(e.what()));
        return;
      }
      block_.clear();
      for (const auto& packet : packets) {
        if (!packet.isEmpty() && sender_) sender_(packet);
      }
    }
  }
}

void AudioUplink::Dispose() {
  std::unique_ptr<IAudioCapture> capture;
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    disposed_ = true;
    running_ = false;
    capture = std::move(capture_);
  }
  StopCapture(capture.get());
  capture.reset();
  std::lock_guard lock(mutex_);
  activeEncoder_.reset();
  encoder_.reset();
}

}  // namespace brennix::client
