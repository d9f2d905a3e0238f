#pragma once
// The raw figure the session benchmarks pair theirs with: every packet the session's
// decoder is fed is kept, and decoded again afterwards by the same decoder (the
// tests' libavcodec one, with the same settings) with nothing else running.
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <QByteArray>

#include "BenchStats.h"
#include "TestMedia.h"
#include "brennix/client/ClientPlatformHooks.h"

namespace brennix::bench {

inline double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct RecordedPackets {
  std::mutex mutex;
  std::vector<QByteArray> packets;
};

// Keeps a copy of every packet the session's decoder is fed.
class RecordingDecoder final : public media::IVideoDecoder {
 public:
  RecordingDecoder(std::unique_ptr<media::IVideoDecoder> inner, std::shared_ptr<RecordedPackets> recorded)
      : inner_(std::move(inner)), recorded_(std::move(recorded)) {}
  int Feed(std::span<const std::uint8_t> packet) override {
    {
      std::lock_guard guard(recorded_->mutex);
      if (recorded_->packets.size() < 4000)
        recorded_->packets.push_back(
            QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(packet.size())));
    }
    return inner_->Feed(packet);
  }
  int Width() const override { return inner_->Width(); }
  int Height() const override { return inner_->Height(); }
  void CopyLatestFrame(std::span<std::uint8_t> destination, int stride) override {
    inner_->CopyLatestFrame(destination, stride);
  }
  bool CopyLatestFrameSampled(std::span<std::uint8_t> destination, int stride, int width, int height) override {
    return inner_->CopyLatestFrameSampled(destination, stride, width, height);
  }
  bool IsHardwareAccelerated() const override { return inner_->IsHardwareAccelerated(); }
  bool RendersToSurface() const override { return inner_->RendersToSurface(); }
  void Dispose() override { inner_->Dispose(); }

 private:
  std::unique_ptr<media::IVideoDecoder> inner_;
  std::shared_ptr<RecordedPackets> recorded_;
};

// Wraps the installed decoder factory: each decoder made starts a new recording (a new
// stream, from a key frame).
inline std::shared_ptr<RecordedPackets> RecordFedPackets() {
  auto recorded = std::make_shared<RecordedPackets>();
  auto made = client::ClientPlatformHooks::VideoDecoderFactory;
  client::ClientPlatformHooks::VideoDecoderFactory =
      [made, recorded](const std::string& id, media::PictureSize announced) -> std::unique_ptr<media::IVideoDecoder> {
    {
      std::lock_guard guard(recorded->mutex);
      recorded->packets.clear();
    }
    return std::make_unique<RecordingDecoder>(made(id, announced), recorded);
  };
  return recorded;
}

struct RawDecodeFigures {
  double cpuMsPerFrame = 0;  // process CPU per decoded frame
  double wallP50Ms = 0;      // one packet's decode, median
  std::size_t packets = 0;
};

// The recorded stream decoded flat out by the session's own decoder, nothing else running.
inline RawDecodeFigures DecodeRecordedRaw(const std::string& codec, RecordedPackets& recorded) {
  std::vector<QByteArray> packets;
  {
    std::lock_guard guard(recorded.mutex);
    packets = recorded.packets;
  }
  auto counters = std::make_shared<client::testing::DecoderCounters>();
  client::testing::FfmpegVideoDecoder decoder(codec, counters);
  std::vector<double> wall;
  int frames = 0;
  const double start = ProcessCpuSeconds();
  for (const QByteArray& p : packets) {
    const auto before = std::chrono::steady_clock::now();
    frames += decoder.Feed({reinterpret_cast<const std::uint8_t*>(p.constData()), static_cast<std::size_t>(p.size())});
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
  }
  const double cpu = ProcessCpuSeconds() - start;
  decoder.Dispose();
  return {frames > 0 ? cpu * 1000.0 / frames : 0.0, Percentile(wall, 0.5), packets.size()};
}

}  // namespace brennix::bench
