/*
 * Offers Android's MediaCodec interface on top of CodecEngine objects. The installed codecs form a
 * process-wide list under a mutex; creation searches it, makes an engine for the match and wraps
 * it. From then on a state machine guards the engine: Configure, Start, exchange of buffers by
 * index, then Stop back to the beginning or Release for good. Scripted test faults can make
 * creation and several calls fail before the engine is reached.
 */
#include "brennix/android/MediaCodec.h"

#include <algorithm>

#include "CodecEngine.h"
#include "FaultCountdown.h"

namespace brennix::android {

bool CodecInfo::SupportsType(const std::string& mime) const {
  return std::any_of(supportedTypes.begin(), supportedTypes.end(), [&](const std::string& type) {
    // Sizes are compared first, as std::equal would otherwise read past a shorter mime. Case is
    // ignored: Audio/OPUS matches audio/opus.
    return type.size() == mime.size() && std::equal(type.begin(), type.end(), mime.begin(),
                                                    [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  });
}

namespace {
std::mutex& ListMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<CodecInfo>& ListStorage() {
  static std::vector<CodecInfo> infos = MediaCodecList::Defaults();
  return infos;
}
}  // namespace

std::vector<CodecInfo> MediaCodecList::Defaults() {
  // Order counts, since searches take the first entry that fits.
  return {
      {"c2.brennix.opus.decoder", false, false, true, false, {MediaFormat::MimeOpus}},
      {"c2.brennix.opus.encoder", true, false, true, false, {MediaFormat::MimeOpus}},
      {"c2.brennix.avc.decoder", false, true, false, true, {MediaFormat::MimeAvc}},
      {"c2.brennix.hevc.decoder", false, true, false, true, {MediaFormat::MimeHevc}},
      {"c2.brennix.av1.decoder", false, true, false, true, {MediaFormat::MimeAv1}},
  };
}

std::vector<CodecInfo> MediaCodecList::Installed() {
  std::lock_guard guard(ListMutex());
  // Returns a copy, so callers can walk it without the lock while SetInstalled replaces the list.
  return ListStorage();
}

void MediaCodecList::SetInstalled(std::vector<CodecInfo> infos) {
  std::lock_guard guard(ListMutex());
  ListStorage() = std::move(infos);
}

// Leaves the locking to SetInstalled; taking ListMutex here as well would deadlock.
void MediaCodecList::ResetInstalled() { SetInstalled(Defaults()); }

// The argument is ignored. infos_ is a snapshot, so a later SetInstalled does not change what this
// object finds.
MediaCodecList::MediaCodecList(int) : infos_(Installed()) {}

namespace {
std::string FindFor(const std::vector<CodecInfo>& infos, const MediaFormat& format, bool encoder) {
  const auto mime = format.GetString(MediaFormat::KeyMime);
  // A format without a mime type gives an empty name, the same answer as when no codec fits.
  if (!mime) return {};
  for (const auto& info : infos)
    if (info.isEncoder == encoder && info.SupportsType(*mime)) return info.name;
  return {};
}
}  // namespace

std::string MediaCodecList::FindDecoderForFormat(const MediaFormat& format) const {
  return FindFor(infos_, format, false);
}
std::string MediaCodecList::FindEncoderForFormat(const MediaFormat& format) const {
  return FindFor(infos_, format, true);
}

MediaCodec::Faults& MediaCodec::TestFaults() {
  static Faults faults;
  return faults;
}

void MediaCodec::ResetTestFaults() {
  // alive is left alone: codecs that still exist will each subtract one in Release, and a reset
  // would push the count below zero. The mutex guards the recorded name and format; the counters
  // are atomic.
  auto& f = TestFaults();
  f.failCreates = 0;
  f.failConfigures = 0;
  f.failStarts = 0;
  f.failDequeueOutput = 0;
  f.failQueueInput = 0;
  f.created = 0;
  f.configured = 0;
  std::lock_guard guard(f.mutex);
  f.lastConfigureName.clear();
  f.lastConfigure = MediaFormat{};
}

// A counter set to 2 makes two calls fail and lets the third through.
bool MediaCodec::Consume(std::atomic<int>& counter) { return TakeScriptedFault(counter); }

namespace {
std::unique_ptr<CodecEngine> MakeEngine(const CodecInfo& info) {
  if (info.SupportsType(MediaFormat::MimeOpus))
    return info.isEncoder ? MakeOpusEncoderEngine() : MakeOpusDecoderEngine();
  // Opus is settled above, so any other encoder has no engine, and CreateByCodecName answers
  // nullptr.
  if (info.isEncoder) return nullptr;
  return MakeNativeVideoEngine(info.name);
}

std::optional<CodecInfo> FindByType(const std::string& mime, bool encoder) {
  for (const auto& info : MediaCodecList::Installed())
    if (info.isEncoder == encoder && info.SupportsType(mime)) return info;
  return std::nullopt;
}
}  // namespace

std::unique_ptr<MediaCodec> MediaCodec::CreateByCodecName(const std::string& name) {
  for (const auto& info : MediaCodecList::Installed()) {
    if (info.name != name) continue;
    // Taken only once the name has matched, so asking for an unknown codec does not use up a
    // scripted fault.
    if (Consume(TestFaults().failCreates)) return nullptr;
    auto engine = MakeEngine(info);
    if (!engine) return nullptr;
    return std::unique_ptr<MediaCodec>(new MediaCodec(info, std::move(engine)));
  }
  return nullptr;
}

std::unique_ptr<MediaCodec> MediaCodec::CreateDecoderByType(const std::string& mime) {
  auto info = FindByType(mime, false);
  // Going through the name keeps fault handling and engine creation in one place. The list is read
  // again there, so a codec removed in between gives nullptr.
  return info ? CreateByCodecName(info->name) : nullptr;
}

std::unique_ptr<MediaCodec> MediaCodec::CreateEncoderByType(const std::string& mime) {
  auto info = FindByType(mime, true);
  return info ? CreateByCodecName(info->name) : nullptr;
}

MediaCodec::MediaCodec(CodecInfo info, std::unique_ptr<CodecEngine> engine)
    : info_(std::move(info)), name_(info_.name), engine_(std::move(engine)) {
  TestFaults().created.fetch_add(1);
  TestFaults().alive.fetch_add(1);
}

MediaCodec::~MediaCodec() { Release(); }

// Throws before the caller has touched the engine or used up a scripted fault.
void MediaCodec::Require(State state, const char* call) const {
  if (state_ != state) throw IllegalStateException(std::string(call) + " called in the wrong state");
}

void MediaCodec::Configure(const MediaFormat& format, std::shared_ptr<Surface> surface, int flags) {
  Require(State::Uninitialized, "configure");
  {
    auto& faults = TestFaults();
    std::lock_guard guard(faults.mutex);
    // Recorded before anything can refuse, so tests also see the format of a failed attempt.
    faults.lastConfigureName = name_;
    faults.lastConfigure = format;
  }
  TestFaults().configured.fetch_add(1);
  if (Consume(TestFaults().failConfigures)) throw CodecException("configure refused", -1010);
  if (surface && !surface->IsValid()) throw IllegalStateException("surface has been released");
  engine_->Configure(format, std::move(surface), (flags & ConfigureFlagEncode) != 0);
  // Set last: if a step above throws, the codec stays Uninitialized and Configure may be called
  // again.
  state_ = State::Configured;
}

void MediaCodec::Start() {
  Require(State::Configured, "start");
  if (Consume(TestFaults().failStarts)) throw CodecException("start failed", -1010);
  engine_->Start();
  state_ = State::Executing;
}

void MediaCodec::Stop() {
  if (state_ == State::Released) throw IllegalStateException("stop after release");
  // A codec that was configured but not started has nothing to stop and just returns to
  // Uninitialized. Either way Configure is needed before the next Start.
  if (state_ == State::Executing) engine_->Stop();
  state_ = State::Uninitialized;
}

void MediaCodec::Flush() {
  Require(State::Executing, "flush");
  engine_->Flush();
}

void MediaCodec::Release() {
  if (state_ == State::Released) return;
  // The destructor calls this too, and an exception leaving a destructor ends the program, so
  // errors from the engine are dropped.
  try {
    if (state_ == State::Executing) engine_->Stop();
  } catch (...) {
  }
  engine_.reset();
  // Later calls return at the top, so an explicit Release followed by the destructor lowers alive
  // once.
  state_ = State::Released;
  TestFaults().alive.fetch_sub(1);
}

int MediaCodec::DequeueInputBuffer(std::int64_t timeoutUs) {
  Require(State::Executing, "dequeueInputBuffer");
  return engine_->DequeueInput(timeoutUs);
}

std::span<std::uint8_t> MediaCodec::GetInputBuffer(int index) {
  Require(State::Executing, "getInputBuffer");
  // A span owns no memory: do not use it after Release, which destroys the engine.
  return engine_->InputBuffer(index);
}

void MediaCodec::QueueInputBuffer(int index, int offset, int size, std::int64_t presentationTimeUs, int flags) {
  Require(State::Executing, "queueInputBuffer");
  // The engine does not see a call that fails here, so the input buffer has not been queued.
  if (Consume(TestFaults().failQueueInput)) throw CodecException("queueInputBuffer failed", -1010);
  engine_->QueueInput(index, offset, size, presentationTimeUs, flags);
}

int MediaCodec::DequeueOutputBuffer(BufferInfo& info, std::int64_t timeoutUs) {
  Require(State::Executing, "dequeueOutputBuffer");
  if (Consume(TestFaults().failDequeueOutput)) throw CodecException("dequeueOutputBuffer failed", -1010);
  return engine_->DequeueOutput(info, timeoutUs);
}

std::span<const std::uint8_t> MediaCodec::GetOutputBuffer(int index) {
  Require(State::Executing, "getOutputBuffer");
  return engine_->OutputBuffer(index);
}

std::optional<CodecImage> MediaCodec::GetOutputImage(int index) {
  Require(State::Executing, "getOutputImage");
  return engine_->OutputImage(index);
}

MediaFormat MediaCodec::GetOutputFormat() {
  // Also allowed between Configure and Start, unlike the buffer calls.
  if (state_ != State::Executing && state_ != State::Configured) throw IllegalStateException("getOutputFormat");
  return engine_->OutputFormat();
}

void MediaCodec::ReleaseOutputBuffer(int index, bool render) {
  Require(State::Executing, "releaseOutputBuffer");
  // The -1 fills the timestamp when the caller gives none; the overload below passes a time and
  // always renders.
  engine_->ReleaseOutput(index, render, -1);
}

void MediaCodec::ReleaseOutputBuffer(int index, std::int64_t renderTimestampNs) {
  Require(State::Executing, "releaseOutputBuffer");
  engine_->ReleaseOutput(index, true, renderTimestampNs);
}

}  // namespace brennix::android
