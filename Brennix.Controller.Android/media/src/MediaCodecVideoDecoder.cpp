/*
 * Decodes a video stream with the platform codec, either straight onto a surface or into buffers
 * the CPU can read, as chosen at construction. Each fed packet must pass the key frame gate, is
 * prepared, copied into an input buffer and stamped with the current time. In surface mode a
 * second thread takes the output, shows the newest picture and passes counts back through atomics;
 * in buffer mode the feed drains the output itself and holds the newest buffer for copying until
 * the next feed. A codec that fails during a feed is torn down and built again, with growing
 * delays while configuring fails.
 */
#include "brennix/app/media/MediaCodecVideoDecoder.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "CodecSupport.h"
#include "brennix/android/Build.h"
#include "brennix/android/Process.h"
#include "brennix/app/media/MediaFaults.h"
#include "brennix/app/media/SystemProperties.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/media/MediaFrames.h"
#include "brennix/media/VideoBitstream.h"
#include "brennix/runtime/Log.h"

namespace brennix::app::media {

using android::CodecException;
using android::IllegalStateException;
using android::MediaCodec;
using android::MediaFormat;

namespace {
// The interval is checked only when a packet is fed, so a stream that stops also stops the
// statistics.
constexpr std::int64_t kStatisticsIntervalMs = 2000;

// Compares without regard to ASCII case, so "OMX.google.h264.decoder" matches the prefix
// "omx.google.". The casts to unsigned char matter because tolower is undefined for negative char
// values.
bool StartsWithFolded(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// An id that matches neither constant falls back to AVC, so an unknown codec id does not fail
// here.
std::string MediaCodecVideoDecoder::MimeForCodec(const std::string& codecId) {
  if (codecId == client::GatedCodecId) return MediaFormat::MimeAv1;
  if (codecId == client::SecondaryCodecId) return MediaFormat::MimeHevc;
  return MediaFormat::MimeAvc;
}

// The name prefixes work on every API level. The isSoftwareOnly flag is consulted only from API
// 29, where the platform introduced it.
bool MediaCodecVideoDecoder::IsSoftwareCodec(const android::CodecInfo& info) {
  if (StartsWithFolded(info.name, "omx.google.") || StartsWithFolded(info.name, "c2.android.")) return true;
  return android::Device::Profile().apiLevel >= 29 && info.isSoftwareOnly;
}

// Returns the first match in the platform's list order; an empty string means no hardware decoder
// was found, which is what the two support checks below test for.
std::string MediaCodecVideoDecoder::FindHardwareDecoderName(const std::string& mime) {
  const android::MediaCodecList list(android::MediaCodecList::RegularCodecs);
  for (const auto& info : list.GetCodecInfos()) {
    if (info.isEncoder || IsSoftwareCodec(info)) continue;
    if (info.SupportsType(mime)) return info.name;
  }
  return {};
}

bool MediaCodecVideoDecoder::IsSecondaryCodecSupported() {
  return !FindHardwareDecoderName(MediaFormat::MimeHevc).empty();
}

// The cheap checks come first: the API level, then a system property that can switch the codec
// off, and only then the walk through the codec list.
bool MediaCodecVideoDecoder::IsGatedCodecSupported() {
  if (android::Device::Profile().apiLevel < 29) return false;
  if (SystemProperties::Get(QString::fromLatin1(GatedCodecProperty)) == QString::fromLatin1(GatedCodecOffWord))
    return false;
  return !FindHardwareDecoderName(MediaFormat::MimeAv1).empty();
}

// Packet timestamps and the latency measurement must both use this clock, since RecordLatency
// subtracts one from the other.
std::int64_t MediaCodecVideoDecoder::NowMicros() { return SteadyMicros(); }

// Returns the optional format settings in the order Configure applies them. Configure gives them
// up from the back, so the vendor entry, which is picked by the codec's name, is the last to go.
// The vendor slot is filled even for an unknown codec, with an entry that changes nothing, so the
// list keeps the same length.
std::vector<LowLatencyStrategy> MediaCodecVideoDecoder::GetLowLatencyStrategies(const std::string& codecName) {
  auto matches = [&](const char* a, const char* b) {
    return StartsWithFolded(codecName, a) || StartsWithFolded(codecName, b);
  };
  LowLatencyStrategy vendor;
  if (matches("OMX.amlogic", "c2.amlogic")) {
    vendor = {"vendor.low-latency.enable", [](MediaFormat& f) { f.SetInteger("vendor.low-latency.enable", 1); }};
  } else if (matches("OMX.qcom", "c2.qti")) {
    vendor = {"vendor.qti-ext-dec-low-latency.enable", [](MediaFormat& f) {
                f.SetInteger("vendor.qti-ext-dec-picture-order.enable", 1);
                f.SetInteger("vendor.qti-ext-dec-low-latency.enable", 1);
              }};
  } else if (matches("OMX.hisi", "c2.hisi")) {
    vendor = {"vendor.hisi-ext-low-latency", [](MediaFormat& f) {
                f.SetInteger("vendor.hisi-ext-low-latency-video-dec.video-scene-for-low-latency-req", 1);
                f.SetInteger("vendor.hisi-ext-low-latency-video-dec.video-scene-for-low-latency-rdy", -1);
              }};
  } else if (matches("OMX.Exynos", "c2.exynos")) {
    vendor = {"vendor.rtc-ext-dec-low-latency.enable",
              [](MediaFormat& f) { f.SetInteger("vendor.rtc-ext-dec-low-latency.enable", 1); }};
  } else {
    vendor = {"no vendor key", [](MediaFormat&) {}};
  }
  return {vendor,
          {"low-latency", [](MediaFormat& f) { f.SetInteger(MediaFormat::KeyLowLatency, 1); }},
          {"priority", [](MediaFormat& f) { f.SetInteger(MediaFormat::KeyPriority, 0); }}};
}

// Builds the format without any low-latency keys, which Configure adds on top. The 1920x1080 given
// here is only the starting size; the real picture size is read from the output format later.
MediaFormat MediaCodecVideoDecoder::BuildVideoFormat(bool withSurface) const {
  auto format = MediaFormat::CreateVideoFormat(mime_, 1920, 1080);
  if (!withSurface) format.SetInteger(MediaFormat::KeyColorFormat, ColorFormatYuv420Flexible);
  // Half as much again as the largest packet seen leaves headroom: after a 4,000,000 byte packet
  // the request is 6,000,000 bytes, unless the minimum is higher. The cap of 64 MiB also keeps the
  // value within the int32 that the format takes.
  const auto wanted = std::max<std::size_t>(MinimumInputBytes, largestPacket_ + largestPacket_ / 2);
  format.SetInteger(MediaFormat::KeyMaxInputSize, static_cast<std::int32_t>(std::min<std::size_t>(wanted, 64u << 20)));
  // A width of zero means no usable bound, and the maximum size keys are then left out.
  if (const auto largest = brennix::media::VideoBitstream::AllocationBound(bound_); largest.Width > 0) {
    format.SetInteger(MediaFormat::KeyMaxWidth, largest.Width);
    format.SetInteger(MediaFormat::KeyMaxHeight, largest.Height);
  }
  return format;
}

// In buffer mode a configure failure leaves the constructor as an exception. In surface mode
// EnsureSurface catches it and schedules a retry, and having no surface yet is no error.
MediaCodecVideoDecoder::MediaCodecVideoDecoder(const std::string& codecId, bool renderToSurface, brennix::Clock& clock,
                                               brennix::media::PictureSize bound)
    : clock_(clock),
      bound_(bound),
      mime_(MimeForCodec(codecId)),
      codecKind_(client::ClientPlatformHooks::GetVideoCodecKind(codecId)),
      renderToSurface_(renderToSurface),
      prep_(std::make_unique<VideoPacketPrep>()),
      statisticsMs_(clock.NowMs()) {
  if (renderToSurface_) {
    EnsureSurface();
  } else {
    codec_ = Configure(nullptr);
  }
}

MediaCodecVideoDecoder::~MediaCodecVideoDecoder() { Dispose(); }

// Returns a started codec or throws. When the codec refuses the format, the last remaining
// strategy is dropped and a fresh codec is tried. With three strategies that gives at most four
// attempts: all three, the first two, the vendor one alone, then the plain format. A refusal of
// the plain format goes to the caller.
std::unique_ptr<MediaCodec> MediaCodecVideoDecoder::Configure(const std::shared_ptr<VideoSurface>& surface) {
  auto create = [this] {
    auto codec = MediaCodec::CreateDecoderByType(mime_);
    if (!codec) throw CodecException("no decoder for " + mime_, -1);
    return codec;
  };
  std::unique_ptr<MediaCodec> codec = create();  // released by its owner on every way out
  auto strategies = GetLowLatencyStrategies(codec->GetName());
  std::size_t count = strategies.size();
  for (;;) {
    auto format = BuildVideoFormat(surface != nullptr);
    for (std::size_t i = 0; i < count; ++i) strategies[i].apply(format);
    try {
      codec->Configure(format, surface, 0);
    } catch (const IllegalStateException& error) {
      if (count == 0) {
        StopAndRelease(codec);
        throw;
      }
      log::Info(log::AppTag, "video decoder ", codec->GetName(), " refused ", strategies[count - 1].label, ": ",
                error.what());
      // The refused codec is released before its successor is created, so the two never exist side
      // by side.
      StopAndRelease(codec);
      codec = create();
      // Creation goes by MIME type and not by name, so the new codec may differ from the old one
      // and its vendor entry has to be looked up again. The count carries over, so strategies
      // already given up stay out.
      strategies = GetLowLatencyStrategies(codec->GetName());
      --count;
      continue;
    }
    std::string applied;
    for (std::size_t i = 0; i < count; ++i) applied += (i ? " + " : "") + strategies[i].label;
    log::Info(log::AppTag, "video decoder ", codec->GetName(), " configured with ",
              count ? applied : "the plain format");
    break;
  }
  codec->Start();
  if (android::Device::Profile().apiLevel >= 29) hardware_ = codec->GetCodecInfo().isHardwareAccelerated;
  // A new codec has no reference pictures, so decoding has to begin at a key frame. The success
  // also clears the retry delay and lets a later failure be reported again.
  waitForKeyFrame_ = true;
  firstFrameSeen_ = false;
  retryDelayMs_ = 0;
  failureReported_ = false;
  log::Info(log::AppTag, "video decoder ", codec->GetName(), " started in ", surface ? "surface" : "buffer",
            " mode, API ", android::Device::Profile().apiLevel);
  return codec;
}

// A delay of zero means no failure is pending, so this is false for a codec that was never tried
// or was last configured successfully.
bool MediaCodecVideoDecoder::RetryDue() const { return retryDelayMs_ > 0 && clock_.NowMs() >= retryAtMs_; }

// Doubles the delay on each failure in a row, up to the longest: an initial delay d gives d, 2d,
// 4d and so on. Every failure is logged, but only the first of a series is reported as a media
// fault, until a successful Configure ends the series.
void MediaCodecVideoDecoder::NoteConfigureFailure(const std::exception& error) {
  retryDelayMs_ = retryDelayMs_ == 0 ? RetryInitialMs : std::min(retryDelayMs_ * 2, RetryLongestMs);
  retryAtMs_ = clock_.NowMs() + retryDelayMs_;
  log::Failure(log::AppTag, "video decoder could not be configured, retrying later", error);
  if (!failureReported_) {
    failureReported_ = true;
    MediaFaults::Report(QStringLiteral("video decoder"), QString::fromUtf8(error.what()));
  }
}

// Brings the codec in line with the current surface; called for every packet in surface mode, so
// the usual case is the early return. It rebuilds when the surface generation changed, or when the
// codec is missing and its retry is due.
void MediaCodecVideoDecoder::EnsureSurface() {
  // The generation and the surface come as one pair, and the counted reference
  // keeps the surface alive while the codec is configured on it.
  auto current = VideoSurfaceRegistry::Current();
  if (current.generation == configuredGeneration_ && !(codec_ == nullptr && RetryDue())) return;
  // A new surface is tried at once and does not inherit the delay earned by the previous one.
  if (current.generation != configuredGeneration_) retryDelayMs_ = 0;
  // Recorded before the attempt, so that a failure on this surface waits for RetryDue instead of
  // being repeated with every packet.
  configuredGeneration_ = current.generation;
  ReleaseCodec();
  // Without a valid surface the codec stays null, and QueueInput drops packets with a result of 0.
  if (!current.surface || !current.surface->IsValid()) return;
  try {
    codec_ = Configure(current.surface);
  } catch (const std::exception& error) {
    NoteConfigureFailure(error);
    return;
  }
  // The member reference keeps the surface alive for as long as the codec draws on it;
  // ReleaseCodec drops it only after the codec is gone.
  surface_ = std::move(current.surface);
  StartOutputThread();
}

void MediaCodecVideoDecoder::ConfigureBuffer() {
  try {
    codec_ = Configure(nullptr);
  } catch (const std::exception& error) {
    NoteConfigureFailure(error);
  }
}

// The order is fixed: first end the thread that uses the codec, then release the codec, then let
// go of the surface it was drawing on. The error flag is cleared last, when no output thread is
// left to set it.
void MediaCodecVideoDecoder::ReleaseCodec() {
  StopOutputThread();
  StopAndRelease(codec_);
  surface_.reset();
  outputError_ = false;
}

void MediaCodecVideoDecoder::RecoverCodec() {
  // The index belongs to the codec about to be released. Kept, it would later be handed to the new
  // codec, which never gave it out.
  heldOutput_ = -1;
  ReleaseCodec();
  // Forgetting the generation makes the next EnsureSurface see a change and rebuild, so surface
  // mode recovers on the next feed, while buffer mode rebuilds right here.
  if (renderToSurface_) configuredGeneration_ = -1;
  else ConfigureBuffer();
}

// Can be called more than once, and the destructor calls it too. The held buffer goes back first,
// while the codec that owns it still exists.
void MediaCodecVideoDecoder::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  ReleaseHeldOutputBuffer();
  ReleaseCodec();
}

// Returns the number of pictures that came out since the last feed, not whether this packet was
// decoded. In surface mode the output thread counts frames_ itself, so adding the result here as
// well would count them twice.
int MediaCodecVideoDecoder::Feed(std::span<const std::uint8_t> packet) {
  const auto t0 = SteadyMicros();
  const int result = QueueInput(packet);
  feedTimeUs_ += SteadyMicros() - t0;
  if (!renderToSurface_) frames_ += result;
  LogStatsIfDue();
  return result;
}

int MediaCodecVideoDecoder::QueueInput(std::span<const std::uint8_t> input) {
  // Thrown outside the try block, so use after disposal reaches the caller, unlike decoder
  // failures, which are handled below and return 0.
  if (disposed_) throw brennix::media::ObjectDisposedError("MediaCodecVideoDecoder");
  // Ends the life of the picture from the previous feed: in buffer mode a frame can be copied only
  // between the feed that produced it and the next one.
  ReleaseHeldOutputBuffer();
  try {
    if (renderToSurface_) {
      // The output thread only raises this flag. The rebuild happens here because recovery joins
      // that thread, which it could not do from within itself.
      if (outputError_.load()) RecoverCodec();
      EnsureSurface();
    } else if (!codec_ && RetryDue()) {
      ConfigureBuffer();
    }
    if (!codec_) return 0;

    if (waitForKeyFrame_) {
      // The test runs on the packet as it arrived, before any rewrite. Packets ahead of the key
      // frame are dropped without taking an input buffer.
      if (!brennix::media::VideoBitstream::IsKeyFrame(codecKind_, input)) return 0;
      waitForKeyFrame_ = false;
    }
    // Must live until the memcpy below, because the prepared packet may be a view into it.
    std::optional<std::vector<std::uint8_t>> rewritten;
    const std::span<const std::uint8_t> packet = prep_->Prepare(codecKind_, input, rewritten);

    const int index = codec_->DequeueInputBuffer(renderToSurface_ ? SurfaceInputTimeoutUs : BufferInputTimeoutUs);
    if (index < 0) {
      // Without this packet later deltas would decode against a missing
      // reference: both modes wait for the next key frame.
      waitForKeyFrame_ = true;
      if (renderToSurface_) {
        ++inputUnavailable_;
        ++inputUnavailableTotal_;
        return 0;
      }
      // Draining still makes sense without an input slot: it collects finished pictures and hands
      // older output buffers back, which can let the codec accept input again.
      return DrainCpuOutput();
    }
    auto buffer = codec_->GetInputBuffer(index);
    if (packet.size() > buffer.size()) {
      // A cut packet decodes to garbage: drop it, and make room for the next key frame.
      largestPacket_ = std::max(largestPacket_, packet.size());
      log::Info(log::AppTag, "video packet of ", packet.size(), " bytes exceeds the input buffer of ", buffer.size(),
                "; waiting for a key frame");
      RecoverCodec();
      return 0;
    }
    largestPacket_ = std::max(largestPacket_, packet.size());
    std::memcpy(buffer.data(), packet.data(), packet.size());
    std::int64_t pts = NowMicros();
    // Timestamps must strictly increase even when two packets fall within the same microsecond:
    // after 5000, a second reading of 5000 is queued as 5001.
    if (pts <= lastPtsUs_) pts = lastPtsUs_ + 1;
    lastPtsUs_ = pts;
    codec_->QueueInputBuffer(index, 0, static_cast<int>(packet.size()), pts, 0);
    ++packetsQueued_;
    if (!renderToSurface_) return DrainCpuOutput();

    // Until a first picture has been seen, each feed waits a bounded time for one, so that the
    // caller can learn of it from this call and not from a later one. Once firstFrameSeen_ is set,
    // feeds no longer wait.
    if (!firstFrameSeen_) {
      std::unique_lock lock(firstFrameLock_);
      firstFrameEvent_.wait_for(lock, std::chrono::milliseconds(FirstFrameWaitMs), [this] { return firstFrameSet_; });
      firstFrameSeen_ = framesSinceFeed_.load() > 0;
    }
    // Takes the count and clears it in one step, so a picture shown at the same moment is counted
    // either now or by the next feed.
    return framesSinceFeed_.exchange(0);
  } catch (const IllegalStateException& error) {
    log::Failure(log::AppTag, "video decoding failed, recovering the codec", error);
    RecoverCodec();
    return 0;
  } catch (const std::exception& error) {
    // No decoder failure reaches the client: anything else is handled the same way.
    log::Failure(log::AppTag, "video decoding failed unexpectedly, recovering the codec", error);
    RecoverCodec();
    return 0;
  }
}

// All shared flags are reset before the thread starts, so nothing from an earlier run can wake a
// waiting feed or count as a picture. The thread works on a reference to the codec, which stays
// valid because ReleaseCodec joins it before the release.
void MediaCodecVideoDecoder::StartOutputThread() {
  stopOutput_ = false;
  outputError_ = false;
  {
    std::lock_guard lock(firstFrameLock_);
    firstFrameSet_ = false;
  }
  framesSinceFeed_.exchange(0);
  MediaCodec& codec = *codec_;
  outputThread_ = std::thread([this, &codec] {
    pthread_setname_np(pthread_self(), "BrennixVidOut");
    OutputLoop(codec);
  });
}

void MediaCodecVideoDecoder::StopOutputThread() {
  if (!outputThread_.joinable()) return;
  stopOutput_ = true;
  // Joined, never abandoned: the codec is released only after the thread that
  // uses it has ended (its waits are bounded by the 10 ms output dequeue).
  outputThread_.join();
}

// Runs on its own thread in surface mode. It takes one finished buffer, then empties the queue
// without waiting and shows only the newest: with three buffers ready, two are released unseen and
// the third is rendered. This favours low delay over showing every picture.
void MediaCodecVideoDecoder::OutputLoop(MediaCodec& codec) {
  android::RaiseThreadPriority(android::Process::ThreadPriorityUrgentDisplay, "video output");
  try {
    MediaCodec::BufferInfo info;
    while (!stopOutput_.load()) {
      int index = codec.DequeueOutputBuffer(info, OutputTimeoutUs);
      if (index == MediaCodec::InfoOutputFormatChanged) {
        ReadOutputSize(codec.GetOutputFormat());
        continue;
      }
      if (index < 0) continue;
      // Copied out because the inner loop reuses info for its next dequeue.
      std::int64_t pts = info.presentationTimeUs;
      for (;;) {
        const int next = codec.DequeueOutputBuffer(info, 0);
        if (next >= 0) {
          codec.ReleaseOutputBuffer(index, false);
          ++dropped_;
          ++droppedTotal_;
          index = next;
          pts = info.presentationTimeUs;
        } else if (next == MediaCodec::InfoOutputFormatChanged) {
          ReadOutputSize(codec.GetOutputFormat());
        } else {
          break;
        }
      }
      RecordLatency(pts);
      // The render time is given in nanoseconds, hence the factor of 1000; passing the current
      // time asks for display without added delay.
      codec.ReleaseOutputBuffer(index, NowMicros() * 1000);
      // Counted before firstFrameSet_ is raised, so a feed woken by the event already finds the
      // picture in framesSinceFeed_.
      framesSinceFeed_.fetch_add(1);
      ++frames_;
      {
        std::lock_guard lock(firstFrameLock_);
        firstFrameSet_ = true;
      }
      firstFrameEvent_.notify_all();
    }
  } catch (const std::exception& error) {
    // An exception while stopping is expected and not recorded. Otherwise the thread ends here,
    // and the flag makes the next feed rebuild the codec.
    if (!stopOutput_.load()) {
      outputError_ = true;
      log::Failure(log::AppTag, "video output thread ended", error);
    }
  } catch (...) {
    if (!stopOutput_.load()) outputError_ = true;
  }
}

// Measures from queueing the packet to rendering, as the timestamp was the time of queueing.
// Values below zero or from one second up are left out, so a single outlier cannot distort the
// mean.
void MediaCodecVideoDecoder::RecordLatency(std::int64_t ptsUs) {
  const std::int64_t delay = NowMicros() - ptsUs;
  if (delay < 0 || delay >= 1'000'000) return;
  latencySum_ += delay;
  ++latencySamples_;
}

// Only the first dequeue waits; the later ones poll with a zero timeout until the codec has
// nothing more. Each newer buffer replaces the held one, so the last picture remains, while the
// count includes those it replaced.
int MediaCodecVideoDecoder::DrainCpuOutput() {
  int count = 0;
  std::int64_t timeout = BufferInputTimeoutUs;
  for (;;) {
    const int index = codec_->DequeueOutputBuffer(info_, timeout);
    timeout = 0;
    if (index >= 0) {
      ReleaseHeldOutputBuffer();
      heldOutput_ = index;
      ++count;
    } else if (index == MediaCodec::InfoOutputFormatChanged) {
      ReadOutputSize(codec_->GetOutputFormat());
    } else if (index == MediaCodec::InfoTryAgainLater) {
      return count;
    }
  }
}

// Gives the buffer back without rendering. A refusal by the codec is ignored, and the index is
// forgotten in any case, so it is never released twice.
void MediaCodecVideoDecoder::ReleaseHeldOutputBuffer() {
  if (heldOutput_ >= 0 && codec_) {
    try {
      codec_->ReleaseOutputBuffer(heldOutput_, false);
    } catch (const IllegalStateException&) {
    }
  }
  heldOutput_ = -1;
}

void MediaCodecVideoDecoder::ReadOutputSize(const MediaFormat& format) {
  int width = format.GetInteger(MediaFormat::KeyWidth, 0);
  int height = format.GetInteger(MediaFormat::KeyHeight, 0);
  int left = 0, top = 0;
  const auto right = format.GetInteger(MediaFormat::KeyCropRight);
  const auto bottom = format.GetInteger(MediaFormat::KeyCropBottom);
  // The crop edges are inclusive, hence the added one: a 1920x1088 buffer with right 1919 and
  // bottom 1079 gives 1920x1080. Unless both edges are present, the full size with no offset is
  // used.
  if (right && bottom) {
    left = format.GetInteger(MediaFormat::KeyCropLeft, 0);
    top = format.GetInteger(MediaFormat::KeyCropTop, 0);
    width = *right - left + 1;
    height = *bottom - top + 1;
  }
  cropLeft_ = left;
  cropTop_ = top;
  width_ = width;
  height_ = height;
}

// Does nothing in surface mode, where no buffer is held for the CPU.
void MediaCodecVideoDecoder::CopyLatestFrame(std::span<std::uint8_t> destination, int destinationStride) {
  if (renderToSurface_) return;
  const auto t0 = SteadyMicros();
  ReadCpuFrame(destination, destinationStride);
  copyTimeUs_ += SteadyMicros() - t0;
  ++copies_;
}

bool MediaCodecVideoDecoder::CopyLatestFrameSampled(std::span<std::uint8_t> destination, int destinationStride,
                                                    int width, int height) {
  // Only scales down: a target larger than the picture in either direction is refused, as is any
  // request before the output size is known.
  if (renderToSurface_ || width <= 0 || height <= 0 || width > width_.load() || height > height_.load()) return false;
  const auto t0 = SteadyMicros();
  ReadCpuFrame(destination, destinationStride, width, height);
  copyTimeUs_ += SteadyMicros() - t0;
  ++copies_;
  return true;
}

// Turns the crop rectangle into start offsets for the luma and chroma planes and proves that every
// read stays inside them; any doubt gives nullopt. The chroma planes have half the resolution in
// both directions, so their offsets use half the crop position.
std::optional<CpuCopyWindow> MediaCodecVideoDecoder::ComputeCopyWindow(const android::CodecImage& image, int left,
                                                                       int top, int width, int height) {
  if (image.planes.size() < 3 || left < 0 || top < 0) return std::nullopt;
  const int w = std::min(width, image.width - left);
  const int h = std::min(height, image.height - top);
  // A crop from the bitstream may leave nothing, or start past the picture.
  if (w <= 0 || h <= 0) return std::nullopt;
  const auto& y = image.planes[0];
  const auto& u = image.planes[1];
  const auto& v = image.planes[2];
  const int ys = y.rowStride, cs = u.rowStride, cp = u.pixelStride;
  if (ys <= 0 || cs <= 0 || cp <= 0 || !y.data || !u.data || !v.data) return std::nullopt;
  const auto at = [](int value) { return static_cast<std::size_t>(value); };
  CpuCopyWindow window{at(ys) * at(top) + at(left), at(cs) * at(top / 2) + at(cp) * at(left / 2), w, h};
  // The last byte of the last row read must lie inside each plane.
  const std::size_t yEnd = window.yStart + at(ys) * at(h - 1) + at(w);
  const std::size_t chromaEnd = window.chromaStart + at(cs) * at((h + 1) / 2 - 1) + at(cp) * at((w - 1) / 2) + 1;
  if (yEnd > y.size || chromaEnd > u.size || chromaEnd > v.size) return std::nullopt;
  return window;
}

// Copies the held picture, or samples it when both target sizes are positive. Without a codec, a
// held buffer, a known size or a valid window it returns and leaves the destination untouched.
void MediaCodecVideoDecoder::ReadCpuFrame(std::span<std::uint8_t> destination, int stride, int targetWidth,
                                          int targetHeight) {
  if (!codec_ || heldOutput_ < 0 || width_.load() <= 0 || stride <= 0) return;
  const auto image = codec_->GetOutputImage(heldOutput_);
  if (!image) return;
  const auto window = ComputeCopyWindow(*image, cropLeft_.load(), cropTop_.load(), width_.load(), height_.load());
  if (!window) return;
  const auto& y = image->planes[0];
  const auto& u = image->planes[1];
  const auto& v = image->planes[2];
  const bool sampled = targetWidth > 0 && targetHeight > 0;
  // Only whole rows that fit the destination are written: 1000 bytes at a stride of 300 give at
  // most three rows, and the output span is cut to 900 bytes.
  const std::size_t rows = std::min<std::size_t>(static_cast<std::size_t>(sampled ? targetHeight : window->height),
                                                 destination.size() / static_cast<std::size_t>(stride));
  const std::span<const std::uint8_t> yPlane{y.data + window->yStart, y.size - window->yStart};
  const std::span<const std::uint8_t> uPlane{u.data + window->chromaStart, u.size - window->chromaStart};
  const std::span<const std::uint8_t> vPlane{v.data + window->chromaStart, v.size - window->chromaStart};
  const auto out = destination.first(rows * static_cast<std::size_t>(stride));
  if (sampled) {
    brennix::media::MediaFrames::SampleYuvPlanes(yPlane, y.rowStride, uPlane, vPlane, u.rowStride, u.pixelStride,
                                                 window->width, window->height, out, stride, targetWidth, targetHeight);
  } else {
    brennix::media::MediaFrames::CopyYuvPlanes(yPlane, y.rowStride, uPlane, vPlane, u.rowStride, u.pixelStride,
                                               window->width, window->height, out, stride);
  }
}

// Writes one line per interval and starts the next one from zero. The counters shared with the
// output thread are taken by exchange, so an increment that arrives meanwhile goes to the next
// interval and is not lost.
void MediaCodecVideoDecoder::LogStatsIfDue() {
  const std::int64_t now = clock_.NowMs();
  if (now - statisticsMs_ < kStatisticsIntervalMs) return;
  const auto frames = frames_.exchange(0);
  const auto dropped = dropped_.exchange(0);
  const auto samples = latencySamples_.exchange(0);
  const auto latency = latencySum_.exchange(0);
  const auto unavailable = inputUnavailable_.exchange(0);
  // Times are summed in microseconds and shown in milliseconds: 90,000 us over 60 packets reads as
  // 1.5 ms. The checks for zero avoid dividing by nothing in an idle interval.
  const double feedMean =
      packetsQueued_ ? static_cast<double>(feedTimeUs_) / 1000.0 / static_cast<double>(packetsQueued_) : 0.0;
  std::string tail;
  if (renderToSurface_) {
    tail =
        log::Concat(", latency ", samples ? static_cast<double>(latency) / 1000.0 / static_cast<double>(samples) : 0.0,
                    " ms, dropped ", dropped);
    if (unavailable > 0) tail += log::Concat(", no input buffer ", unavailable, " times");
  } else {
    tail =
        log::Concat(", copy ", copies_ ? static_cast<double>(copyTimeUs_) / 1000.0 / static_cast<double>(copies_) : 0.0,
                    " ms over ", copies_);
  }
  log::Info(log::AppTag, renderToSurface_ ? "surface" : "buffer", " decoder ",
            codec_ ? codec_->GetName() : std::string("(none)"), ": packets ", packetsQueued_, ", frames ", frames,
            ", feed ", feedMean, " ms", tail, ", ", width_.load(), "x", height_.load());
  statisticsMs_ = now;
  packetsQueued_ = feedTimeUs_ = copyTimeUs_ = copies_ = 0;
}

}  // namespace brennix::app::media
