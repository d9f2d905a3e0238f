// What the host's frames do to the session (state, events, audio), and the media
// thread that feeds the video decoder.
#include <algorithm>

#include "SessionEngine.h"
#include "SessionEngineSupport.h"
#include "brennix/client/CloseReasonText.h"
#include "brennix/media/VideoBitstream.h"
#include "brennix/protocol/ProtocolCodes.h"
#include "brennix/runtime/Log.h"

namespace brennix::client {

namespace {
// Turns a sequence number into stream time: packet 50 stands at 50 * 20,000 us, one second into
// the stream.
constexpr std::uint64_t kAudioPacketUs = 20'000;
// Media this far behind its stream's best is history: dropped, never decoded.
constexpr std::int64_t kStaleMediaUs = 1'000'000;

// Adds how many like failures were kept out of the log. With held at 12 the line ends in "(12 more
// since the last line)"; with 0 the text stays as it is.
std::string RepeatedText(const char* text, std::int64_t held) {
  return held == 0 ? std::string(text) : log::Concat(text, " (", held, " more since the last line)");
}
}  // namespace

// Takes the message by value so that a video frame can be moved on to the media queue without
// copying its data. The handler is picked from the message's type; a type without a branch is a
// protocol error.
void SessionEngine::Dispatch(wire::Message message) {
  // A message that arrives during a stall is a reason to judge the link again before it is
  // handled.
  if (stalled_) RefreshLinkState(NowMs());
  std::visit(
      [this](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, wire::VideoFormat>) {
          OnVideoFormat(m);
        } else if constexpr (std::is_same_v<T, wire::VideoFrame>) {
          OnVideoFrame(m);
        } else if constexpr (std::is_same_v<T, wire::AudioPacket>) {
          OnAudioPacket(m);
        } else if constexpr (std::is_same_v<T, wire::HostState>) {
          OnHostState(m);
        } else if constexpr (std::is_same_v<T, wire::Features>) {
          ApplyFeatures(m);
        } else if constexpr (std::is_same_v<T, wire::Displays>) {
          OnDisplays(m);
        } else if constexpr (std::is_same_v<T, wire::GamepadFeedback>) {
          client_.GamepadFeedbackReceived.Raise(core::GamepadFeedback::FromLevels(m.index, m.largeMotor, m.smallMotor));
        } else if constexpr (std::is_same_v<T, wire::Ping>) {
          // The host's own stamp goes back unchanged, so the host can measure the round trip on
          // its clock alone.
          QueueFrame(wire::Encode(wire::Pong{m.timeUs}));
        } else if constexpr (std::is_same_v<T, wire::Pong>) {
          OnPong(m);
        } else if constexpr (std::is_same_v<T, wire::Close>) {
          OnClose(m);
        } else {
          throw wire::ProtocolError("a handshake message during the session");
        }
      },
      message);
}

// The format travels through the media queue like a frame, so the media thread changes decoders
// after the frames queued before it and ahead of those that follow. The stream fields set here are
// what CheckDeclaredSize compares later frames with.
void SessionEngine::OnVideoFormat(const wire::VideoFormat& m) {
  // Tested before any field changes: a refused format leaves the stream state as it was.
  if (std::find(offeredCodecs_.begin(), offeredCodecs_.end(), m.codec) == offeredCodecs_.end()) {
    throw wire::ProtocolError("the host chose a codec this device did not offer");
  }
  streamCodec_ = m.codec;
  streamKind_ = ClientPlatformHooks::GetVideoCodecKind(m.codec);
  streamWidth_ = static_cast<std::int32_t>(m.width);
  streamHeight_ = static_cast<std::int32_t>(m.height);
  {
    std::lock_guard lock(mediaMutex_);
    mediaQueue_.push_back(MediaItem{true, m.codec, streamWidth_, streamHeight_, {}});
  }
  mediaWake_.notify_one();
  client_.VideoFormatChanged.Raise(
      VideoFormatInfo{static_cast<std::int32_t>(m.width), static_cast<std::int32_t>(m.height)});
}

// The order matters: format known, declared size checked, then staleness. A frame of the wrong
// size is thus a protocol error even if it would have been dropped as stale, and stale frames
// still count in framesThisTick_.
void SessionEngine::OnVideoFrame(wire::VideoFrame& m) {
  if (!streamCodec_) throw wire::ProtocolError("a video frame before its format");
  CheckDeclaredSize(m);
  ++framesThisTick_;
  if (DropIfStale(m)) return;
  // The frame is moved from here on and must not be read again in this method.
  const bool overflow = QueueVideoFrame(std::move(m));
  mediaWake_.notify_one();
  // Sent after QueueVideoFrame has released mediaMutex_.
  if (overflow) QueueFrame(wire::Encode(wire::KeyFrameRequest{}));
  // The first frame that is not stale moves the session to streaming; stale ones return before
  // this point.
  if (!sawVideo_) {
    sawVideo_ = true;
    SetState(SessionClient::StateStreaming);
  }
}

// Before any decoder sees it: a picture of another size than announced
// would make every later one as large as the host likes. Every parameter set
// counts (the decoder keeps the last one of an id, not the first), and one that
// cannot be read is refused: what it declares is unknown.
void SessionEngine::CheckDeclaredSize(const wire::VideoFrame& m) const {
  const auto* p = reinterpret_cast<const std::uint8_t*>(m.data.constData());
  const auto declared = media::VideoBitstream::Declared(streamKind_, {p, static_cast<std::size_t>(m.data.size())});
  if (declared.Unreadable) throw wire::ProtocolError("a parameter set that cannot be read");
  for (const auto& size : declared.Sizes) {
    if (size.Width != streamWidth_ || size.Height != streamHeight_) {
      throw wire::ProtocolError("a picture of another size than the host announced");
    }
  }
}

// Returns true when the queue was full and has been emptied of frames, which tells the caller to
// ask for a key frame. The new frame is queued either way; if it is not a key frame, the key gate
// on the media thread drops it.
bool SessionEngine::QueueVideoFrame(wire::VideoFrame&& m) {
  bool overflow = false;
  std::lock_guard lock(mediaMutex_);
  // The limit counts formats and frames together. With Third at 5 it is 10: the frame that finds
  // ten items waiting triggers the drop.
  const auto limit = static_cast<std::size_t>(ClientPlatformHooks::Tuning.Bounded().Third * 2);
  if (mediaQueue_.size() >= limit) {
    // Behind: drop what waits and start again from a key frame.
    std::deque<MediaItem> kept;
    // Formats survive the drop in their order. Losing one would leave the media thread decoding
    // with the previous codec and size.
    for (auto& item : mediaQueue_) {
      if (item.isFormat) kept.push_back(std::move(item));
      else droppedFrames_.fetch_add(1);
    }
    mediaQueue_ = std::move(kept);
    // Later frames may build on the dropped ones, so decoding can resume only at a key frame.
    waitForKey_ = true;
    overflow = true;
  }
  mediaQueue_.push_back(MediaItem{false, {}, 0, 0, std::move(m), NowUs()});
  return overflow;
}

// Audio is set up by the first packet, not at session start. A decoder that cannot be made sets
// audioFailed_, which keeps later packets from trying again.
void SessionEngine::OnAudioPacket(const wire::AudioPacket& m) {
  if (!audioStarted_ && !audioFailed_ && !audioDecoder_) StartAudio();
  if (!audioDecoder_ || !audioBuffer_) return;
  // A backlog's old audio would only push the buffer's newest out: not decoded.
  if (audioDelay_.Observe(std::uint64_t{m.sequence} * kAudioPacketUs, NowUs()) > kStaleMediaUs) return;
  try {
    const auto* p = reinterpret_cast<const std::uint8_t*>(m.data.constData());
    const auto samples = audioDecoder_->DecodeToArray({p, static_cast<std::size_t>(m.data.size())});
    audioBuffer_->Write(samples);
  } catch (const std::exception& e) {
    std::int64_t held = 0;
    // Limits the log lines: a stream of bad packets would otherwise write one line for each. The
    // packet is skipped and the session goes on.
    if (audioErrors_.Allow(held)) {
      log::Failure(kSessionTag, RepeatedText("an audio packet could not be decoded", held), e);
    }
    return;
  }
  StartPlaybackWhenBuffered();
}

// Playback starts once the first few packets are in the buffer, and only once.
void SessionEngine::StartPlaybackWhenBuffered() {
  // The countdown comes last, so it moves only while an output exists and has not started. From 3
  // it goes to 2, 1 and 0, and the third decoded packet starts playback.
  if (audioStarted_ || !audioOutput_ || --audioPacketsBeforeStart_ > 0) return;
  // Set before Start, so that a start that throws is not tried again with the next packet.
  audioStarted_ = true;
  try {
    audioOutput_->Start(audioBuffer_);
  } catch (const std::exception& e) {
    log::Failure(kSessionTag, "audio playback could not start", e);
    audioFailed_ = true;
  }
}

void SessionEngine::OnHostState(const wire::HostState& m) {
  HostStateInfo info;
  info.OptionCode = QString::fromStdString(m.optionCode);
  info.Detail = QString::fromStdString(m.detail);
  info.FrameRate = m.frameRate;
  info.ModeHintFlag = m.modeHint;
  info.Rate = m.rate;
  info.SwitchHintFlag = m.switchHint;
  {
    // The state is stored under the lock and the event raised after it, so a handler that takes
    // stateMutex_ itself cannot deadlock.
    std::lock_guard lock(stateMutex_);
    state_.hostState = info;
    state_.hostMode = FromWire(m.hostMode);
    // An empty option code leaves the stored one in place.
    if (!info.OptionCode.isEmpty()) state_.optionCode = info.OptionCode;
  }
  client_.HostStateChanged.Raise(info);
}

// Replaces the whole list. Id is the host's own value, while Number is the place in the list
// counted from 1: displays with ids 7 and 3 get the numbers 1 and 2. If no id matches the selected
// one, the stored selection becomes empty.
void SessionEngine::OnDisplays(const wire::Displays& m) {
  QList<HostDisplayItem> items;
  std::optional<HostDisplayItem> selected;
  for (std::size_t i = 0; i < m.items.size(); ++i) {
    const auto& d = m.items[i];
    HostDisplayItem item;
    item.Id = static_cast<std::int32_t>(d.id);
    item.Number = static_cast<std::int32_t>(i + 1);
    item.Primary = d.primary;
    item.Name = QString::fromStdString(d.name);
    item.Width = static_cast<std::int32_t>(d.width);
    item.Height = static_cast<std::int32_t>(d.height);
    if (d.id == m.selectedId) selected = item;
    items.push_back(item);
  }
  {
    std::lock_guard lock(stateMutex_);
    state_.displays = items;
    state_.selectedDisplay = selected;
  }
  client_.HostDisplaysReceived.Raise(items);
}

// A pong more than a minute old, or from the future, is not a round trip.
void SessionEngine::OnPong(const wire::Pong& m) {
  const auto now = NowUs();
  // The first comparison also protects the subtraction, which would wrap to a huge unsigned value
  // for a stamp in the future.
  if (m.timeUs <= now && now - m.timeUs < 60'000'000u) {
    const auto rtt = static_cast<std::int64_t>(now - m.timeUs);
    // A negative value means no sample yet, and the first is taken whole. After that each sample
    // weighs one eighth: 40,000 us followed by a round trip of 48,000 gives (280,000 + 48,000) / 8
    // = 41,000.
    smoothedRttUs_ = smoothedRttUs_ < 0 ? rtt : (smoothedRttUs_ * 7 + rtt) / 8;
    while (!pingsOut_.empty() && pingsOut_.front().stampUs <= m.timeUs) pingsOut_.pop_front();
    {
      std::lock_guard lock(stateMutex_);
      state_.linkStats.RoundTripUs = smoothedRttUs_;
    }
    if (stalled_) RefreshLinkState(NowMs());
  }
}

namespace {

// The host's own words after the sentence, unless they only say it again.
QString WithHostWords(const QString& sentence, const std::string& hostText) {
  const QString words = QString::fromStdString(hostText).trimmed();
  // Compares without case, outer spaces and trailing punctuation, so "Host is busy." and "host is
  // busy" count as the same sentence and the words are not added.
  auto bare = [](QString text) {
    while (!text.isEmpty() && (text.back().isPunct() || text.back().isSpace())) text.chop(1);
    return text.trimmed().toCaseFolded();
  };
  if (words.isEmpty() || bare(words) == bare(sentence)) return sentence;
  return sentence + QStringLiteral(" (") + words + QStringLiteral(")");
}

}  // namespace

// A close the user asked for is a normal end whatever reason the host gives.
void SessionEngine::OnClose(const wire::Close& m) {
  const auto reason = m.reason;
  // Read once, so that reason, text and flags agree even if the user disconnects while this runs.
  const bool byUser = disconnecting_.load();
  End(byUser ? wire::CloseReason::Normal : reason,
      WithHostWords(
          byUser ? ReasonText(wire::CloseReason::Normal) : CloseReasonText(static_cast<std::int32_t>(reason), true),
          m.text),
      !byUser && reason == wire::CloseReason::AuthenticationFailed, !byUser);
}

// Returns true when the frame was dropped. The two thresholds keep the state from flickering: it
// is entered above 1,000,000 us and left below 500,000, so a frame 700,000 us behind is decoded
// but changes nothing.
bool SessionEngine::DropIfStale(const wire::VideoFrame& frame) {
  const auto behindUs = videoDelay_.Observe(frame.captureUs, NowUs());
  if (behindUs <= kStaleMediaUs) {
    if (videoBehind_ && behindUs < kStaleMediaUs / 2) {
      videoBehind_ = false;
      RefreshLinkState(NowMs());
    }
    return false;
  }
  // History: drop it and what waits, and go on from the next key frame.
  droppedFrames_.fetch_add(1);
  {
    std::lock_guard lock(mediaMutex_);
    // Waiting frames are older still and go too; formats stay, because the key frame to come may
    // need them.
    std::erase_if(mediaQueue_, [this](const MediaItem& item) {
      if (item.isFormat) return false;
      droppedFrames_.fetch_add(1);
      return true;
    });
    waitForKey_ = true;
  }
  const auto now = NowMs();
  // At most one request a second from here while stale frames keep arriving; 0 means none has been
  // made yet.
  if (keyFrameAskedMs_ == 0 || now - keyFrameAskedMs_ >= 1000) {
    keyFrameAskedMs_ = now;
    QueueFrame(wire::Encode(wire::KeyFrameRequest{}));
  }
  // Logged and passed to the link state on the change only, not for each stale frame.
  if (!videoBehind_) {
    videoBehind_ = true;
    log::Info(kSessionTag, "session ", code_, ": video ", behindUs / 1000, " ms behind; catching up");
    RefreshLinkState(now);
  }
  return true;
}

// Replaces the feature state under the lock, then raises the events outside it. FeaturesChanged is
// raised for every message; the microphone and gamepad events only when their bit has changed.
void SessionEngine::ApplyFeatures(const wire::Features& f) {
  std::uint16_t before;
  {
    std::lock_guard lock(stateMutex_);
    before = state_.featureFlags;
    state_.featureFlags = f.flags;
    state_.numericOption = f.numericOption;
    state_.switchOption = (f.flags & wire::feature::SwitchOn) != 0;
    state_.capabilities = protocol::CapabilitySet(f.capabilities);
    // Emptied first: the message carries the full lists, and appending to the old ones would keep
    // codes the host no longer names.
    state_.hostOptionCodes.clear();
    for (const auto& c : f.optionCodes) state_.hostOptionCodes.push_back(QString::fromStdString(c));
    state_.capabilityKeys.clear();
    for (const auto& k : f.capabilityKeys) state_.capabilityKeys.push_back(QString::fromStdString(k));
    state_.screenWidth = static_cast<std::int32_t>(f.pointerWidth);
    state_.screenHeight = static_cast<std::int32_t>(f.pointerHeight);
  }
  client_.FeaturesChanged.Raise();
  // Exclusive or leaves the bits that differ: 0101 before and 0110 now give 0011.
  const auto changed = static_cast<std::uint16_t>(before ^ f.flags);
  if (changed & wire::feature::AcceptsMicrophone) client_.MicrophoneStateChanged.Raise();
  if (changed & wire::feature::AcceptsGamepad) client_.GamepadSupportChanged.Raise();
  client_.SalonChannel().SetActive((f.flags & wire::feature::SalonActive) != 0);
}

// A missing decoder marks audio as failed. A missing output does not: packets are still decoded
// into the buffer, but playback never starts.
void SessionEngine::StartAudio() {
  if (!ClientPlatformHooks::AudioDecoderFactory) {
    audioFailed_ = true;
    return;
  }
  try {
    audioDecoder_ = ClientPlatformHooks::AudioDecoderFactory();
  } catch (const std::exception& e) {
    log::Failure(kSessionTag, "no audio decoder", e);
  }
  // Covers both a factory that threw and one that returned nothing.
  if (!audioDecoder_) {
    audioFailed_ = true;
    log::Info(kSessionTag, "no audio decoder: the session plays no host audio");
    return;
  }
  const auto tuning = ClientPlatformHooks::Tuning.Bounded();
  audioBuffer_ = std::make_shared<core::AudioPlaybackBuffer>(tuning.Second * 2);
  audioPacketsBeforeStart_ = tuning.First;
  if (ClientPlatformHooks::AudioOutputFactory) {
    try {
      audioOutput_ = ClientPlatformHooks::AudioOutputFactory(ClientLogger("Audio"));
    } catch (const std::exception& e) {
      log::Failure(kSessionTag, "no audio output", e);
    }
  }
}

// The output is stopped and released before the decoder and buffer, since it was given the buffer
// to play from. Stop is called only if a start was attempted.
void SessionEngine::StopAudio() {
  if (audioOutput_) {
    try {
      if (audioStarted_) audioOutput_->Stop();
    } catch (const std::exception& e) {
      log::Failure(kSessionTag, "stopping audio failed", e);
    }
    audioOutput_.reset();
  }
  audioDecoder_.reset();
  audioBuffer_.reset();
}

// ---------------------------------------------------------------- media thread

// The newest picture into `bitmap` (kept, and refilled in place, while the
// application has not disposed it and its size holds), sampled down to the size
// the application shows pictures at while the decoder can (`samples`, cleared
// the first time it cannot, so that no picture allocates twice).
std::shared_ptr<VideoBitmap> SessionEngine::CopyPicture(media::IVideoDecoder& decoder, std::int32_t width,
                                                        std::int32_t height, std::shared_ptr<VideoBitmap>& bitmap,
                                                        bool& samples) {
  // Width and height share one atomic value, width in the upper 32 bits, so a reader cannot get
  // the width of one size with the height of another. Zero means that no size has been set.
  const std::uint64_t shown = pictureSize_.load(std::memory_order_relaxed);
  std::int32_t w = width, h = height;
  if (shown != 0 && samples) {
    // Only ever reduces, each side on its own. A 1920x1080 picture shown at 1280x720 is sampled to
    // that size; shown at 2560x1440 it stays 1920x1080 and takes the full copy below.
    w = std::min(width, static_cast<std::int32_t>(shown >> 32));
    h = std::min(height, static_cast<std::int32_t>(shown & 0xffffffffu));
  }
  const auto fit = [&](std::int32_t bw, std::int32_t bh) {
    if (!bitmap || bitmap->IsDisposed() || bitmap->Width() != bw || bitmap->Height() != bh)
      bitmap = std::make_shared<VideoBitmap>(bw, bh);
  };
  if (w != width || h != height) {
    fit(w, h);
    if (decoder.CopyLatestFrameSampled({bitmap->Data(), bitmap->SizeBytes()}, bitmap->Stride(), w, h)) return bitmap;
    // Stays off until MakeDecoder sets it again for a new decoder.
    samples = false;
  }
  fit(width, height);
  decoder.CopyLatestFrame({bitmap->Data(), bitmap->SizeBytes()}, bitmap->Stride());
  return bitmap;
}

// The media thread's loop. The decoder lives in a local variable, so it is made, fed and disposed
// on this thread alone; other threads reach it through the queue and the flags.
void SessionEngine::RunMedia() {
  VideoDecoding video(OwnerClock());
  MediaItem item;
  bool needKey = false;
  while (NextMediaItem(item, needKey)) {
    if (item.isFormat) {
      video.codec = item.codec;
      video.width = item.width;
      video.height = item.height;
      MakeDecoder(video);
      continue;
    }
    // The exchange consumes the flag, so one change causes one restart. Before the first format
    // there is nothing to restart, and that format makes a decoder anyway.
    if (surfaceChanged_.exchange(false) && !video.codec.empty()) RestartOnNewSurface(video, needKey);
    // The gate comes first on purpose: a key frame clears waitForKey_ even when there is no
    // decoder to feed.
    if (!PassesKeyGate(item, needKey) || !video.decoder) continue;
    if (FeedDecoder(video, item)) HandPicture(video);
  }
  DisposeDecoder(video);
}

// Blocks until there is an item or a stop. A stop wins over waiting items, which are then left in
// the queue. needKey is a copy taken under the lock for the item returned.
bool SessionEngine::NextMediaItem(MediaItem& item, bool& needKey) {
  std::unique_lock lock(mediaMutex_);
  mediaWake_.wait(lock, [this] { return mediaStop_ || !mediaQueue_.empty(); });
  if (mediaStop_) return false;
  item = std::move(mediaQueue_.front());
  mediaQueue_.pop_front();
  // A new format brings a new decoder, which has no earlier pictures to build on.
  if (item.isFormat) waitForKey_ = true;
  needKey = waitForKey_;
  return true;
}

void SessionEngine::DisposeDecoder(VideoDecoding& video) {
  if (!video.decoder) return;
  try {
    video.decoder->Dispose();
  } catch (const std::exception& e) {
    log::Failure(kSessionTag, "releasing the video decoder failed", e);
  }
  // Released even if Dispose threw, so a failed decoder is not used again.
  video.decoder.reset();
}

// The old decoder goes before the new one is made, so the two never hold resources together. If
// none can be made, frames are skipped until a later format or surface change tries again.
void SessionEngine::MakeDecoder(VideoDecoding& video) {
  DisposeDecoder(video);
  video.samples = true;
  if (!ClientPlatformHooks::VideoDecoderFactory) return;
  try {
    video.decoder = ClientPlatformHooks::VideoDecoderFactory(video.codec, {video.width, video.height});
  } catch (const std::exception& e) {
    log::Failure(kSessionTag, "no video decoder", e);
    Status(QStringLiteral("No video decoder could be made: ") + QString::fromUtf8(e.what()), 2);
  }
}

void SessionEngine::RestartOnNewSurface(VideoDecoding& video, bool& needKey) {
  MakeDecoder(video);
  std::lock_guard lock(mediaMutex_);
  // Both are needed: needKey holds back the frame already taken from the queue, waitForKey_ the
  // ones still to come.
  waitForKey_ = needKey = true;
  QueueFrame(wire::Encode(wire::KeyFrameRequest{}));
}

// Lets everything through unless a key frame is awaited; then it counts and drops frames until one
// arrives and clears the wait.
bool SessionEngine::PassesKeyGate(const MediaItem& item, bool needKey) {
  if (!needKey) return true;
  if ((item.frame.flags & wire::VideoFlagKey) == 0) {
    droppedFrames_.fetch_add(1);
    return false;
  }
  std::lock_guard lock(mediaMutex_);
  waitForKey_ = false;
  return true;
}

// True means that at least one picture came out and can be handed on. A feed that throws counts as
// no picture, and the loop goes on with the next frame.
bool SessionEngine::FeedDecoder(VideoDecoding& video, const MediaItem& item) {
  if (auto& observer = FeedObserver()) observer(item.frame.number, item.frame.captureUs, item.receivedUs, NowUs());
  try {
    const auto* p = reinterpret_cast<const std::uint8_t*>(item.frame.data.constData());
    return video.decoder->Feed({p, static_cast<std::size_t>(item.frame.data.size())}) > 0;
  } catch (const std::exception& e) {
    std::int64_t held = 0;
    if (video.feedErrors.Allow(held))
      log::Failure(kSessionTag, RepeatedText("feeding the video decoder failed", held), e);
    return false;
  }
}

void SessionEngine::HandPicture(VideoDecoding& video) {
  media::IVideoDecoder& decoder = *video.decoder;
  const int w = decoder.Width(), h = decoder.Height();
  if (w <= 0 || h <= 0) return;
  if (w != video.width || h != video.height) {
    // What the parameter sets did not tell: no picture of that size goes further.
    pictureMismatch_.store(true, std::memory_order_release);
    WakeNetwork();
    return;
  }
  // Handed over only to someone listening: a frame raised to nobody would hold
  // the flag, and every later frame, for good.
  if (!client_.VideoFrameReady.HasHandlers()) return;
  std::int32_t idle = 0;
  // One picture is out at a time. While the last is still pending, new ones are skipped rather
  // than queued; they have already been decoded, so later frames lose nothing. It also keeps
  // CopyPicture from refilling a bitmap that is still in use.
  if (!client_.FramePending.compare_exchange_strong(idle, 1)) return;
  VideoFrame frame;
  frame.Width = w;
  frame.Height = h;
  // A decoder that draws to the surface itself has no pixels to copy, so the event carries only
  // the kind and size.
  if (decoder.RendersToSurface()) {
    frame.Kind = protocol::FrameKind::Surface;
  } else {
    frame.Image = CopyPicture(decoder, w, h, video.bitmap, video.samples);
    frame.Kind = protocol::FrameKind::Bitmap;
  }
  client_.VideoFrameReady.Raise(frame);
}

}  // namespace brennix::client
