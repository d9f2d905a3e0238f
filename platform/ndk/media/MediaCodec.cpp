// libmediandk stand-in: AMediaCodec on a chosen backend, with the decoder list
// and the configuration policy that tests control.
#include <brennix/ndk_media_control.h>
#include <media/NdkMediaCodec.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "CodecBackend.h"
#include "MediaFormat.h"

namespace brennix::ndk {

// Implements the AMediaCodec C API on a CodecBackend picked per decoder entry, with control calls
// that let tests decide which decoders exist and which steps fail. A handle is created by matching
// a name or type against a shared list and must be configured before it can start; buffer calls
// then go on to the backend. Policy, counters and the log of configure attempts live in one
// process-wide record behind a mutex, which is let go before a backend is made, configured or
// started. The count of live handles is a separate atomic that a reset leaves alone.
int64_t MonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int64_t MonotonicMicros() { return MonotonicNanos() / 1000; }

namespace {

constexpr size_t kDefaultInputCapacity = 2 * 1024 * 1024;

struct Decoder {
  std::string name;
  std::string mime;
  int32_t backend;
};

struct Control {
  std::mutex lock;
  std::vector<Decoder> decoders;  // the last added for a type is chosen first
  std::vector<std::string> refusedKeys;
  bool refuseAll = false;
  int32_t refusalStatus = AMEDIA_ERROR_UNSUPPORTED;
  bool failStart = false;
  // Creations still allowed: -1 means no limit and 0 refuses the next one. A lookup that finds no
  // decoder uses up none of it.
  int32_t createBudget = -1;
  size_t inputCapacity = kDefaultInputCapacity;
  int32_t created = 0;
  // One entry per configure call that got past the argument checks, as name|format|status.
  std::vector<std::string> attempts;

  Control() { Defaults(); }
  // Also run by the constructor, so a new field needs its default here for a reset to restore it.
  // Takes no lock itself: brennix_media_reset holds it around the call.
  void Defaults() {
    decoders.clear();
    decoders.push_back({"c2.brennix.avc.decoder", "video/avc", BRENNIX_BACKEND_FFMPEG});
    decoders.push_back({"c2.brennix.hevc.decoder", "video/hevc", BRENNIX_BACKEND_FFMPEG});
    // Listed only when the FFmpeg backend reports support, so that otherwise a lookup by this type
    // returns null instead of a handle that cannot decode.
    if (FfmpegSupports("video/av01"))
      decoders.push_back({"c2.brennix.av1.decoder", "video/av01", BRENNIX_BACKEND_FFMPEG});
    refusedKeys.clear();
    refuseAll = false;
    refusalStatus = AMEDIA_ERROR_UNSUPPORTED;
    failStart = false;
    createBudget = -1;
    inputCapacity = kDefaultInputCapacity;
    created = 0;
    attempts.clear();
  }
};

Control& TheControl() {
  // A function-local static is built on first use, and thread-safely, so callers do not depend on
  // the order of static constructors.
  static Control control;
  return control;
}

// Raised in Create and lowered in AMediaCodec_delete. Being outside Control it survives a reset,
// so a handle leaked earlier still shows.
std::atomic<int32_t> g_alive{0};

}  // namespace
}  // namespace brennix::ndk

using brennix::ndk::CodecBackend;
using brennix::ndk::TheControl;

// The body behind the NDK's opaque handle. Stopping clears started but not configured, so a
// stopped codec can be started again but not configured a second time.
struct AMediaCodec {
  std::string name;
  std::string mime;
  std::unique_ptr<CodecBackend> backend;
  // A reference of its own, taken after a successful configure and given back in
  // AMediaCodec_delete; null when no surface was given.
  ANativeWindow* window = nullptr;
  bool configured = false;
  bool started = false;
};

namespace {

AMediaCodec* Create(const brennix::ndk::Decoder& decoder, size_t capacity) {
  auto* codec = new AMediaCodec;
  codec->name = decoder.name;
  codec->mime = decoder.mime;
  // Any backend value other than the scripted one gets FFmpeg.
  codec->backend = decoder.backend == BRENNIX_BACKEND_SCRIPTED ? brennix::ndk::MakeScriptedCodec(decoder.mime, capacity)
                                                               : brennix::ndk::MakeFfmpegCodec(decoder.mime, capacity);
  brennix::ndk::g_alive.fetch_add(1);
  return codec;
}

// Finds the decoder and settles the counters under one lock, so two threads cannot both spend the
// last permitted creation. The entry is copied out because the list may change once the lock is
// gone.
template <typename Match>
AMediaCodec* CreateMatching(Match match) {
  auto& control = TheControl();
  brennix::ndk::Decoder chosen;
  size_t capacity = 0;
  {
    std::lock_guard guard(control.lock);
    if (control.createBudget == 0) return nullptr;
    auto found = std::find_if(control.decoders.rbegin(), control.decoders.rend(), match);
    if (found == control.decoders.rend()) return nullptr;
    chosen = *found;
    capacity = control.inputCapacity;
    // Spent only after a match. With a budget of 2, two creations succeed and the third meets 0
    // above and returns null.
    if (control.createBudget > 0) --control.createBudget;
    ++control.created;
  }
  return Create(chosen, capacity);
}

}  // namespace

extern "C" {

AMediaCodec* AMediaCodec_createCodecByName(const char* name) {
  if (!name) return nullptr;
  std::string wanted(name);
  return CreateMatching([&](const brennix::ndk::Decoder& d) { return d.name == wanted; });
}

AMediaCodec* AMediaCodec_createDecoderByType(const char* mimeType) {
  if (!mimeType) return nullptr;
  std::string wanted(mimeType);
  return CreateMatching([&](const brennix::ndk::Decoder& d) { return d.mime == wanted; });
}

media_status_t AMediaCodec_delete(AMediaCodec* codec) {
  if (!codec) return AMEDIA_ERROR_INVALID_OBJECT;
  if (codec->started) codec->backend->Stop();
  // The backend goes before the window reference, because it may keep the bare window pointer, as
  // the scripted one does.
  codec->backend.reset();
  if (codec->window) ANativeWindow_release(codec->window);
  delete codec;
  brennix::ndk::g_alive.fetch_sub(1);
  return AMEDIA_OK;
}

media_status_t AMediaCodec_configure(AMediaCodec* codec, const AMediaFormat* format, ANativeWindow* surface,
                                     AMediaCrypto* crypto, uint32_t flags) {
  (void)crypto;
  if (!codec || !format) return AMEDIA_ERROR_INVALID_PARAMETER;
  if (codec->configured) return AMEDIA_ERROR_INVALID_OPERATION;
  if (flags & AMEDIACODEC_CONFIGURE_FLAG_ENCODE) return AMEDIA_ERROR_UNSUPPORTED;
  // The backend takes the format by non-const reference, so it gets a copy and the caller's format
  // stays as it was.
  AMediaFormat copy = *format;
  media_status_t status = AMEDIA_OK;
  {
    auto& control = TheControl();
    std::lock_guard guard(control.lock);
    if (control.refuseAll) status = static_cast<media_status_t>(control.refusalStatus);
    // The presence of a refused key is enough; its value is not looked at.
    for (const std::string& key : control.refusedKeys) {
      if (copy.Find(key.c_str())) status = static_cast<media_status_t>(control.refusalStatus);
    }
  }
  // A refusal by policy skips the backend and leaves the codec unconfigured, so the caller may try
  // the same handle again with other keys.
  if (status == AMEDIA_OK) status = codec->backend->Configure(copy, surface);
  if (status == AMEDIA_OK) {
    codec->configured = true;
    if (surface) {
      ANativeWindow_acquire(surface);
      codec->window = surface;
    }
  }
  // Refused attempts are logged too. The format is described after the backend had it, so any
  // change made there shows. An entry reads like
  // c2.brennix.avc.decoder|mime=video/avc,width=1920|0.
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  control.attempts.push_back(codec->name + "|" + copy.Describe() + "|" + std::to_string(status));
  return status;
}

media_status_t AMediaCodec_start(AMediaCodec* codec) {
  if (!codec) return AMEDIA_ERROR_INVALID_OBJECT;
  if (!codec->configured || codec->started) return AMEDIA_ERROR_INVALID_OPERATION;
  {
    auto& control = TheControl();
    std::lock_guard guard(control.lock);
    // A failure ordered here leaves the codec configured but not started, so a later start is
    // still allowed.
    if (control.failStart) return AMEDIA_ERROR_UNKNOWN;
  }
  media_status_t status = codec->backend->Start();
  if (status == AMEDIA_OK) codec->started = true;
  return status;
}

media_status_t AMediaCodec_stop(AMediaCodec* codec) {
  if (!codec) return AMEDIA_ERROR_INVALID_OBJECT;
  // Stopping a codec that is not running succeeds without reaching the backend, so the scripted
  // stop count moves for running codecs only.
  if (!codec->started) return AMEDIA_OK;
  // Cleared before the backend answers, so that even after a failed stop AMediaCodec_delete does
  // not stop it again.
  codec->started = false;
  return codec->backend->Stop();
}

media_status_t AMediaCodec_flush(AMediaCodec* codec) {
  if (!codec) return AMEDIA_ERROR_INVALID_OBJECT;
  if (!codec->started) return AMEDIA_ERROR_INVALID_OPERATION;
  return codec->backend->Flush();
}

// The way to a decoded picture's planes, since AMediaCodec_getOutputBuffer gives no bytes. Answers
// 0 before start and after stop, without asking the backend.
int32_t brennix_media_output_picture(AMediaCodec* codec, size_t index, brennix_frame* picture) {
  if (!codec || !picture || !codec->started) return 0;
  return codec->backend->OutputPicture(index, picture) ? 1 : 0;
}

ssize_t AMediaCodec_dequeueInputBuffer(AMediaCodec* codec, int64_t timeoutUs) {
  if (!codec) return AMEDIA_ERROR_INVALID_OBJECT;
  return codec->backend->DequeueInput(timeoutUs);
}

uint8_t* AMediaCodec_getInputBuffer(AMediaCodec* codec, size_t index, size_t* outSize) {
  if (!codec) return nullptr;
  return codec->backend->GetInputBuffer(index, outSize);
}

media_status_t AMediaCodec_queueInputBuffer(AMediaCodec* codec, size_t index, off_t offset, size_t size, uint64_t time,
                                            uint32_t flags) {
  // off_t is signed: a negative offset must be turned away here, as the cast below would make it a
  // huge size_t.
  if (!codec || offset < 0) return AMEDIA_ERROR_INVALID_PARAMETER;
  return codec->backend->QueueInput(index, static_cast<size_t>(offset), size, time, flags);
}

ssize_t AMediaCodec_dequeueOutputBuffer(AMediaCodec* codec, AMediaCodecBufferInfo* info, int64_t timeoutUs) {
  if (!codec || !info) return AMEDIA_ERROR_INVALID_PARAMETER;
  // An answer of 0 or more is a buffer index; negative ones are AMEDIACODEC_INFO codes or errors.
  return codec->backend->DequeueOutput(info, timeoutUs);
}

uint8_t* AMediaCodec_getOutputBuffer(AMediaCodec* codec, size_t index, size_t* outSize) {
  // Output goes to the surface: like a codec configured with one, no bytes.
  (void)codec;
  (void)index;
  if (outSize) *outSize = 0;
  return nullptr;
}

AMediaFormat* AMediaCodec_getOutputFormat(AMediaCodec* codec) {
  if (!codec) return nullptr;
  // The caller owns the result and frees it with AMediaFormat_delete.
  return codec->backend->OutputFormat();
}

media_status_t AMediaCodec_releaseOutputBuffer(AMediaCodec* codec, size_t index, bool render) {
  if (!codec) return AMEDIA_ERROR_INVALID_OBJECT;
  // Without a time from the caller, the picture is stamped with the present monotonic time.
  return codec->backend->ReleaseOutput(index, render, brennix::ndk::MonotonicNanos());
}

media_status_t AMediaCodec_releaseOutputBufferAtTime(AMediaCodec* codec, size_t index, int64_t timestampNs) {
  if (!codec) return AMEDIA_ERROR_INVALID_OBJECT;
  return codec->backend->ReleaseOutput(index, true, timestampNs);
}

// The name is duplicated with strdup, so it outlives the codec and has to go back through
// AMediaCodec_releaseName, which calls free.
media_status_t AMediaCodec_getName(AMediaCodec* codec, char** outName) {
  if (!codec || !outName) return AMEDIA_ERROR_INVALID_PARAMETER;
  *outName = strdup(codec->name.c_str());
  return *outName ? AMEDIA_OK : AMEDIA_ERROR_UNKNOWN;
}

void AMediaCodec_releaseName(AMediaCodec* codec, char* name) {
  (void)codec;
  free(name);
}

// ---- control ----

void brennix_media_reset(void) {
  auto& control = TheControl();
  {
    std::lock_guard guard(control.lock);
    control.Defaults();
  }
  // The script has its own lock, so it is reset once the control lock is released. Input mode and
  // render refusal need their own calls because ResetScript does not touch them.
  brennix_script_set_input(BRENNIX_INPUT_OK);
  brennix_script_refuse_render(0);
  brennix::ndk::ResetScript();
}

void brennix_media_add_decoder(const char* name, const char* mime, int32_t backend) {
  if (!name || !mime) return;
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  control.decoders.push_back({name, mime, backend});
}

void brennix_media_clear_decoders(void) {
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  control.decoders.clear();
}

// Returns the full length of the name even when the copy is cut short, so a caller can tell. With
// a capacity of 10, c2.brennix.avc.decoder is written as c2.brenni plus the terminator and the
// result is 22. A null name just asks for the length; -1 means no decoder for the type.
int32_t brennix_media_find_decoder(const char* mime, char* name, size_t capacity) {
  if (!mime) return -1;
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  std::string wanted(mime);
  auto found = std::find_if(control.decoders.rbegin(), control.decoders.rend(),
                            [&](const brennix::ndk::Decoder& d) { return d.mime == wanted; });
  if (found == control.decoders.rend()) return -1;
  if (name && capacity > 0) {
    size_t length = std::min(found->name.size(), capacity - 1);
    std::memcpy(name, found->name.data(), length);
    name[length] = '\0';
  }
  return static_cast<int32_t>(found->name.size());
}

void brennix_media_refuse_key(const char* key) {
  if (!key) return;
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  control.refusedKeys.emplace_back(key);
}

void brennix_media_refuse_all(int32_t refuse) {
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  control.refuseAll = refuse != 0;
}

void brennix_media_set_refusal_status(int32_t status) {
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  control.refusalStatus = status;
}

void brennix_media_fail_start(int32_t fail) {
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  control.failStart = fail != 0;
}

void brennix_media_fail_create_after(int32_t creations) {
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  // Any negative number lifts the limit, and 0 makes the very next creation fail.
  control.createBudget = creations < 0 ? -1 : creations;
}

void brennix_media_set_input_capacity(size_t bytes) {
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  // Read when a codec is created, so existing codecs keep their size. 0 brings back the default.
  control.inputCapacity = bytes ? bytes : brennix::ndk::kDefaultInputCapacity;
}

int32_t brennix_media_codecs_created(void) {
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  return control.created;
}

int32_t brennix_media_codecs_alive(void) { return brennix::ndk::g_alive.load(); }

int32_t brennix_media_configure_attempts(void) {
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  return static_cast<int32_t>(control.attempts.size());
}

// Indexes follow the order of the configure calls from 0. Long entries are cut as in
// brennix_media_find_decoder, and -1 means an index outside the log or no room to write.
int32_t brennix_media_configure_attempt(int32_t index, char* out, size_t capacity) {
  auto& control = TheControl();
  std::lock_guard guard(control.lock);
  if (index < 0 || static_cast<size_t>(index) >= control.attempts.size() || !out || capacity == 0) return -1;
  const std::string& text = control.attempts[static_cast<size_t>(index)];
  size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
  return static_cast<int32_t>(text.size());
}

}  // extern "C"
