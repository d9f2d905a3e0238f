#include "brennix/client/AudioUplink.h"

#include <algorithm>

#include "brennix/runtime/Log.h"

namespace brennix::client {

AudioUplink::AudioUplink(CaptureFactory captureFactory, PacketSender sender, EncoderFactory encoderFactory,
                         const ClientLogger* logger)
    : captureFactory_(std::move(captureFactory)), sender_(std::move(sender)), encoderFactory_(std::move(encoderFactory)),
      logger_(logger ? *logger : ClientLogger("Uplink")) {}

AudioUplink::~AudioUplink() { Dispose(); }

bool AudioUplink::IsEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void AudioUplink::Fail(const QString& message) {
  logger_.Log("microphone uplink failed: {}", message.toStdString());
  Failed.Raise(message);
}

void AudioUplink::SetEnabled(bool enabled) {
  std::unique_lock lock(mutex_);
  if (disposed_ || enabled == enabled_) return;
  if (!enabled) {
    enabled_ = false;
    auto* capture = capture_.get();
    lock.unlock();
    try {
      if (capture) capture->Stop();
    } catch (const std::exception& e) {
      log::Failure("Uplink", "stopping the capture failed", e);
    }
    return;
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
  if (failure.isEmpty()) {
    block_.clear();
    block_.reserve(MonoSamplesPerBlock * 2);
    activeEncoder_ = encoder_;
    enabled_ = true;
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
      enabled_ = false;
    }
  }
  if (!failure.isEmpty()) Fail(failure);
}

void AudioUplink::OnSamples(std::span<const float> mono) {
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
    enabled_ = false;
    capture = std::move(capture_);
  }
  if (capture) {
    try {
      capture->Stop();
    } catch (const std::exception& e) {
      log::Failure("Uplink", "stopping the capture failed", e);
    }
    capture.reset();
  }
  std::lock_guard lock(mutex_);
  activeEncoder_.reset();
  encoder_.reset();
}

}  // namespace brennix::client
