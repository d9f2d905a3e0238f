/*
 * Decodes video through a native library loaded at run time, drawing on the currently registered
 * surface, and moves to the framework decoder when no native session opens in time. The library is
 * probed once per process, and a session is tried only if that probe succeeded. Feed calls Open
 * before using a session; Open compares the registry's surface generation with the last one tried,
 * and closes and reopens on a change. The packet then goes to the session, whose result code can
 * demand a key frame or a rebuild at the next Feed. Once a fallback exists, Feed sends packets
 * there instead.
 */
#include "brennix/app/media/NativeVideoDecoder.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include <brennix/ndk_window_control.h>
#include <zorv.h>

#include "CodecSupport.h"
#include "brennix/android/Build.h"
#include "brennix/android/MediaCodec.h"
#include "brennix/app/media/MediaCodecVideoDecoder.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/media/VideoBitstream.h"
#include "brennix/runtime/Log.h"

namespace brennix::app::media {
namespace {

constexpr int kExpectedVersion = 1;

using VersionFn = std::int32_t (*)();
using PropertyFn = int (*)(const char*, char*);

// The seven exports a decoder session uses, bound with the probe (the bounded
// open in place of zorv_ouvrir: a library that cannot bound its decoder is not used).
struct SessionApi {
  ANativeWindow* (*fenetre)(JNIEnv*, jobject) = nullptr;
  void (*fenetreLiberer)(ANativeWindow*) = nullptr;
  DecoderSession* (*ouvrirBorne)(const char*, const char*, ANativeWindow*, std::int32_t, std::int32_t) = nullptr;
  std::int32_t (*nourrir)(DecoderSession*, const std::uint8_t*, std::int32_t) = nullptr;
  void (*taille)(DecoderSession*, std::int32_t*, std::int32_t*) = nullptr;
  void (*releveLire)(DecoderSession*, DecoderStats*) = nullptr;
  void (*fermer)(DecoderSession*) = nullptr;
  // One missing export rejects the whole table, so code holding a session can call through these
  // pointers without testing each one.
  bool Complete() const {
    return fenetre && fenetreLiberer && ouvrirBorne && nourrir && taille && releveLire && fermer;
  }
};

struct Binding {
  std::once_flag once;
  QString libraryName = QStringLiteral("libzorv.so");
  void* handle = nullptr;
  VersionFn version = nullptr;
  PropertyFn property = nullptr;
  SessionApi api;
  // Becomes true only when the library loaded, reported the expected version and has every session
  // export.
  bool probe = false;
};

Binding& Library() {
  static Binding binding;
  return binding;
}

// Fills the binding and leaves probe false on each early return. The handle is not closed here,
// because the function pointers stay valid only while the library is loaded.
void Probe(Binding& b) {
  b.handle = ::dlopen(b.libraryName.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
  if (!b.handle) {
    const char* error = ::dlerror();
    log::Info(log::AppTag, "native decoder library not loaded: ", error ? error : "unknown error");
    return;
  }
  b.version = reinterpret_cast<VersionFn>(::dlsym(b.handle, "zorv_version"));
  b.property = reinterpret_cast<PropertyFn>(::dlsym(b.handle, "zorv_propriete"));
  // The slot's own type, with its reference removed, supplies the cast, so each export takes the
  // signature declared in SessionApi. A name that is not found leaves a null pointer for Complete
  // to catch.
  auto bind = [&b](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(b.handle, name));
  };
  bind(b.api.fenetre, "zorv_fenetre");
  bind(b.api.fenetreLiberer, "zorv_fenetre_liberer");
  bind(b.api.ouvrirBorne, "zorv_ouvrir_borne");
  bind(b.api.nourrir, "zorv_nourrir");
  bind(b.api.taille, "zorv_taille");
  bind(b.api.releveLire, "zorv_releve_lire");
  bind(b.api.fermer, "zorv_fermer");
  if (!b.version) {
    log::Info(log::AppTag, "native decoder library has no zorv_version export");
    return;
  }
  const std::int32_t version = b.version();
  // Missing exports are reported only for the expected version; with another version the mismatch
  // itself is the useful message.
  if (version == kExpectedVersion && !b.api.Complete()) {
    log::Info(log::AppTag, "native decoder library lacks a session export");
  } else if (version == kExpectedVersion) {
    log::Info(log::AppTag, "native decoder library version ", version);
    b.probe = true;
  } else {
    log::Info(log::AppTag, "native decoder library version ", version, " found, ", kExpectedVersion, " expected");
  }
}

// The first caller runs the probe while concurrent callers wait for it, so once this returns the
// binding is filled and can be read without a lock.
bool ProbeValue() {
  Binding& b = Library();
  std::call_once(b.once, [&b] { Probe(b); });
  return b.probe;
}

const SessionApi& Api() { return Library().api; }
DecoderSession* AsSession(void* session) { return static_cast<DecoderSession*>(session); }

}  // namespace

// Works only before the first probe, since the name is read there and the result is kept for the
// process.
void NativeVideoDecoder::SetLibraryNameForTests(const QString& name) { Library().libraryName = name; }

// Returns an empty string when the library is unusable, lacks the property export, or reports a
// length of zero or less. Callers therefore cannot tell an unset property from a failed read.
QString NativeVideoDecoder::GetSystemProperty(const QString& name) {
  if (!ProbeValue()) return {};
  PropertyFn property = Library().property;
  if (!property) return {};
  try {
    char buffer[96];
    std::memset(buffer, 0, sizeof buffer);
    const QByteArray key = name.toUtf8();
    int length = property(key.constData(), buffer);
    if (length <= 0) return {};
    // The cap keeps the conversion inside the 96-byte buffer whatever length the library reports:
    // 200 becomes 92.
    if (length > 92) length = 92;
    return QString::fromUtf8(buffer, length).trimmed();
  } catch (...) {
    return {};
  }
}

bool NativeVideoDecoder::IsDisabledByProperty() {
  return GetSystemProperty(QString::fromLatin1(SwitchProperty)) == DisableWord;
}

// The probe is asked first; the property is read through the same library, so without it there is
// nothing to query.
bool NativeVideoDecoder::IsAvailable() { return ProbeValue() && !IsDisabledByProperty(); }

// Returns the decoder name and whether it counts as hardware. An empty name with true is the
// answer both when nothing matches and when the codec list throws.
std::pair<std::string, bool> NativeVideoDecoder::FindDecoderName(const std::string& mime) {
  try {
    const android::MediaCodecList list(android::MediaCodecList::RegularCodecs);
    const std::string chosen = list.FindDecoderForFormat(android::MediaFormat::CreateVideoFormat(mime, 1920, 1080));
    if (chosen.empty()) return {std::string(), true};
    bool hardware = true;
    // The hardware flag is consulted only from API level 29; below that the chosen decoder is
    // taken to be hardware.
    if (android::Device::Profile().apiLevel >= 29)
      for (const auto& info : list.GetCodecInfos())
        if (info.name == chosen) {
          hardware = info.isHardwareAccelerated;
          break;
        }
    // The platform's first choice may be a software decoder, so a hardware one for the same type
    // is preferred when it can be found.
    if (!hardware) {
      const std::string better = MediaCodecVideoDecoder::FindHardwareDecoderName(mime);
      if (!better.empty()) return {better, true};
    }
    return {chosen, hardware};
  } catch (...) {
    return {std::string(), true};
  }
}

NativeVideoDecoder::NativeVideoDecoder(const std::string& codecId, brennix::Clock& clock,
                                       brennix::media::PictureSize bound)
    : clock_(clock),
      bound_(bound),
      codecId_(codecId),
      mime_(MediaCodecVideoDecoder::MimeForCodec(codecId)),
      codecKind_(client::ClientPlatformHooks::GetVideoCodecKind(codecId)),
      prep_(std::make_unique<VideoPacketPrep>()),
      logClockMs_(clock.NowMs()) {
  // The name must be settled before Open, which passes it to the library.
  std::tie(decoderName_, hardware_) = FindDecoderName(mime_);
  Open();
}

NativeVideoDecoder::~NativeVideoDecoder() { Dispose(); }

// Keeps the time of the first failure in a row, so repeated failures cannot push the fallback
// back: failures at 1000 ms and 1400 ms are both measured from 1000.
void NativeVideoDecoder::RecordOpenFailure() {
  if (!openFailed_) {
    openFailed_ = true;
    firstOpenFailureMs_ = clock_.NowMs();
  }
}

void NativeVideoDecoder::Open() {
  // Generation and surface as one pair; the counted reference keeps the
  // surface alive through the open even if the view destroys it meanwhile.
  auto current = VideoSurfaceRegistry::Current();
  // An unchanged surface is not tried again. This branch only checks whether the failed state has
  // lasted long enough to switch decoders, so the switch happens on a later Feed, not on a timer.
  if (current.generation == openedGeneration_) {
    if (!session_ && openFailed_ && clock_.NowMs() - firstOpenFailureMs_ >= FallbackDelayMs)
      CreateFallback("no native session on this surface");
    return;
  }
  // Recorded before the attempt, so a failed open is not repeated for every packet on the same
  // surface.
  openedGeneration_ = current.generation;
  Close();
  // Having no surface is not an open failure and does not start the fallback delay; packets simply
  // wait.
  if (!current.surface) return;
  const SessionApi& api = Api();
  if (!ProbeValue()) return;
  if (!current.surface->IsValid()) {
    // A surface that is already gone: the framework decoder may still manage
    // once it comes back, so this counts towards the fallback.
    log::Info(log::AppTag, "native decoder: the registered surface is no longer valid");
    RecordOpenFailure();
    return;
  }
  ANativeWindow* window = api.fenetre(brennix_jni_env(), current.surface->AsPlatformSurface());
  if (!window) {
    log::Info(log::AppTag, "native decoder: no native window for the surface");
    RecordOpenFailure();
    return;
  }
  DecoderSession* session = nullptr;
  try {
    const auto largest = brennix::media::VideoBitstream::AllocationBound(bound_);
    session = api.ouvrirBorne(decoderName_.c_str(), mime_.c_str(), window, largest.Width, largest.Height);
  } catch (...) {
    session = nullptr;
  }
  // The window reference taken above is given back on both paths, whether or not a session was
  // opened.
  api.fenetreLiberer(window);
  if (!session) {
    RecordOpenFailure();
    if (VideoSurfaceRegistry::Generation() != openedGeneration_)
      log::Info(log::AppTag, "native decoder ", DisplayName(), " did not open; the surface changed meanwhile");
    else
      log::Info(log::AppTag, "native decoder ", DisplayName(), " did not open; framework decoder in ", FallbackDelayMs,
                " ms");
    return;
  }
  session_ = session;
  ++opens_;
  openFailed_ = false;
  firstOpenFailureMs_ = 0;
  // A new session has no earlier pictures to refer to, so packets are skipped until one can be
  // decoded on its own.
  waitForKeyFrame_ = true;
  log::Info(log::AppTag, "native decoder ", DisplayName(), " open, API ", android::Device::Profile().apiLevel);
}

// Returns the decoder's result for this packet, or 0 when it was not decoded. Throws after
// Dispose.
int NativeVideoDecoder::Feed(std::span<const std::uint8_t> packet) {
  if (disposed_) throw brennix::media::ObjectDisposedError("NativeVideoDecoder");
  if (fallback_) return FeedFallback(packet);
  if (rebuildRequested_) {
    rebuildRequested_ = false;
    // With the recorded generation at -1, Open sees the same surface as a new one, closes the old
    // session and opens another.
    openedGeneration_ = -1;
  }
  Open();
  // Open may have just created the fallback, and this packet should already go to it.
  if (fallback_) return FeedFallback(packet);
  if (!session_) {
    LogWaitingForSurface();
    return 0;
  }
  waitCount_ = 0;
  const int result = FeedNative(packet);
  ReadNativeStats();
  return result;
}

int NativeVideoDecoder::FeedFallback(std::span<const std::uint8_t> packet) {
  const int result = fallback_->Feed(packet);
  width_ = fallback_->Width();
  height_ = fallback_->Height();
  return result;
}

int NativeVideoDecoder::FeedNative(std::span<const std::uint8_t> input) {
  if (waitForKeyFrame_) {
    if (!brennix::media::VideoBitstream::IsKeyFrame(codecKind_, input)) return 0;
    waitForKeyFrame_ = false;
  }
  // Declared outside the call because the prepared span may refer to this storage, which must live
  // until the library has taken the packet.
  std::optional<std::vector<std::uint8_t>> rewritten;
  const std::span<const std::uint8_t> packet = prep_->Prepare(codecKind_, input, rewritten);
  const SessionApi& api = Api();
  const std::int32_t result = api.nourrir(AsSession(session_), packet.data(), static_cast<std::int32_t>(packet.size()));
  api.taille(AsSession(session_), &width_, &height_);
  // A result of -2 asks for a new session, which is built at the start of the next Feed rather
  // than in the middle of this one.
  if (result == -2) {
    rebuildRequested_ = true;
    return 0;
  }
  // A result of -1 keeps the session but skips packets until the next key frame. Other negative
  // values are returned as 0 without changing state.
  if (result == -1) {
    waitForKeyFrame_ = true;
    return 0;
  }
  return result < 0 ? 0 : result;
}

void NativeVideoDecoder::CreateFallback(const char* reason) {
  log::Info(log::AppTag, "native decoder ", DisplayName(), ": ", reason, "; switching to the framework decoder");
  openFailed_ = false;
  firstOpenFailureMs_ = 0;
  // The fallback runs on the steady clock, not on the clock given to this object.
  fallback_ = std::make_unique<MediaCodecVideoDecoder>(codecId_, true, brennix::Clock::Steady(), bound_);
  hardware_ = fallback_->IsHardwareAccelerated();
}

void NativeVideoDecoder::LogWaitingForSurface() {
  const std::int64_t now = clock_.NowMs();
  if (waitCount_++ == 0) waitStartMs_ = now;
  // The log clock is shared with ReadNativeStats, so waiting and statistics lines together appear
  // at most once every 2000 ms. The wait count covers the whole wait, as Feed clears it only once
  // a session exists.
  if (now - logClockMs_ < 2000) return;
  logClockMs_ = now;
  log::Info(log::AppTag, "native decoder waiting: ", waitCount_, " packets in ",
            static_cast<double>(now - waitStartMs_) / 1000.0, " s, ",
            VideoSurfaceRegistry::Surface() ? "surface registered" : "no surface");
}

void NativeVideoDecoder::ReadNativeStats() {
  const std::int64_t now = clock_.NowMs();
  if (now - logClockMs_ < 2000 || !session_) return;
  logClockMs_ = now;
  DecoderStats stats{};
  Api().releveLire(AsSession(session_), &stats);
  // Turns a sum in microseconds into a mean in milliseconds, with 0 for no samples: 30000 over 10
  // packets gives 3.0.
  auto mean = [](std::int64_t sum, std::int64_t count) {
    return count == 0 ? 0.0 : static_cast<double>(sum) / 1000.0 / static_cast<double>(count);
  };
  log::Info(
      log::AppTag, "native ", DisplayName(), ": packets ", stats.PacketsQueued, ", rendered ", stats.FramesRendered,
      ", feed ", mean(stats.FeedTimeSumMicros, stats.PacketsQueued), " ms, latency ",
      mean(stats.LatencySumMicros, stats.LatencySamples), " ms, dropped ", stats.FramesDropped,
      stats.InputUnavailable > 0 ? log::Concat(", no input buffer ", stats.InputUnavailable, " times") : std::string(),
      ", ", width_, "x", height_);
}

// Does nothing without a session, so closes_ counts real closings only and Dispose can call it at
// any time.
void NativeVideoDecoder::Close() {
  if (!session_) return;
  Api().fermer(AsSession(session_));
  session_ = nullptr;
  ++closes_;
}

void NativeVideoDecoder::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  Close();
  if (fallback_) fallback_->Dispose();
}

}  // namespace brennix::app::media
