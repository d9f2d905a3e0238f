// The scripted backend: a codec whose every answer a test decides. All scripted
// codecs share one script (tests drive one session at a time, and a session may
// create several codecs while it steps down its configurations).
#include <brennix/ndk_media_control.h>
#include <brennix/ndk_window_control.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "CodecBackend.h"
#include "MediaFormat.h"

namespace brennix::ndk {
namespace {

// Plays a codec from a queue of events that tests push, and counts what the client did with it.
// The codec methods and the brennix_script calls meet in one shared Script under its mutex:
// DequeueOutput takes events from the front, ReleaseOutput gives frames back, and both wake
// brennix_script_wait_idle through the condition variable. Frames carry a timestamp but no decoded
// bytes. Where both locks are needed, the script's is taken first and the codec's format lock
// second.
struct Script {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<brennix_script_event> events;
  int32_t inputMode = BRENNIX_INPUT_OK;
  bool refuseRender = false;
  brennix_script_counts counts{};
  int64_t held = 0;               // frames dequeued and not yet released
  int32_t stickyError = 0;        // a codec in the error state keeps answering it
  int64_t asksSinceActivity = 1;  // output asks since an event was taken or a frame released
};

Script& TheScript() {
  static Script script;
  return script;
}

// A tiny grey picture: what reaches the window is the fact of a render, not its pixels.
constexpr int kPictureSize = 16;
const uint8_t kGrey[kPictureSize * kPictureSize] = {};

class ScriptedCodec final : public CodecBackend {
 public:
  ScriptedCodec(const std::string& mime, size_t capacity) : mime_(mime), input_(capacity) {}

  media_status_t Configure(AMediaFormat& format, ANativeWindow* window) override {
    // Kept without a reference: the AMediaCodec handle takes one after this succeeds and drops it
    // once the backend is gone.
    window_ = window;
    std::lock_guard guard(formatLock_);
    // Until the first format event, OutputFormat answers with the format given here.
    outputFormat_ = format;
    return AMEDIA_OK;
  }
  media_status_t Start() override {
    started_ = true;
    return AMEDIA_OK;
  }
  media_status_t Stop() override {
    Script& script = TheScript();
    std::lock_guard guard(script.lock);
    ++script.counts.stops;
    started_ = false;
    return AMEDIA_OK;
  }

  // Answers at once, whatever the timeout. The modes for a null buffer and a failing queue call
  // still hand out index 0 here, so the failure shows in the later step.
  ssize_t DequeueInput(int64_t) override {
    Script& script = TheScript();
    std::lock_guard guard(script.lock);
    ++script.counts.input_dequeues;
    if (script.inputMode == BRENNIX_INPUT_TRY_AGAIN) return AMEDIACODEC_INFO_TRY_AGAIN_LATER;
    if (script.inputMode == BRENNIX_INPUT_ERROR) return AMEDIA_ERROR_UNKNOWN;
    inputHeld_ = true;
    return 0;
  }

  uint8_t* GetInputBuffer(size_t index, size_t* size) override {
    Script& script = TheScript();
    std::lock_guard guard(script.lock);
    if (script.inputMode == BRENNIX_INPUT_NULL_BUFFER || index != 0 || !inputHeld_) return nullptr;
    if (size) *size = input_.size();
    return input_.data();
  }

  media_status_t QueueInput(size_t index, size_t offset, size_t size, uint64_t ptsUs, uint32_t) override {
    Script& script = TheScript();
    std::lock_guard guard(script.lock);
    // Here and on bad arguments the buffer stays held; only an accepted packet gives it back.
    if (script.inputMode == BRENNIX_INPUT_QUEUE_FAILS) return AMEDIA_ERROR_UNKNOWN;
    // The offset is checked first so that the subtraction cannot wrap. With a capacity of 100 and
    // an offset of 60, a size of 40 passes and 41 does not.
    if (index != 0 || !inputHeld_ || offset > input_.size() || size > input_.size() - offset)
      return AMEDIA_ERROR_INVALID_PARAMETER;
    inputHeld_ = false;
    ++script.counts.packets_queued;
    script.counts.last_queued_size = static_cast<int64_t>(size);
    // Must come before the next line overwrites the value it saves.
    script.counts.previous_pts_us = script.counts.last_pts_us;
    script.counts.last_pts_us = static_cast<int64_t>(ptsUs);
    return AMEDIA_OK;
  }

  ssize_t DequeueOutput(AMediaCodecBufferInfo* info, int64_t timeoutUs) override {
    Script& script = TheScript();
    std::unique_lock guard(script.lock);
    ++script.counts.output_dequeues;
    // Even an ask that takes nothing counts: it shows that the client has come back for more,
    // which brennix_script_wait_idle looks for.
    ++script.asksSinceActivity;
    script.changed.notify_all();
    // Checked before the queue, so events behind an error are not delivered while the error
    // stands.
    if (script.stickyError) return script.stickyError;
    // Waiting releases the lock, which lets a push in. The predicate is needed because this method
    // and ReleaseOutput signal the same condition variable without adding events.
    if (timeoutUs > 0 && script.events.empty())
      script.changed.wait_for(guard, std::chrono::microseconds(timeoutUs), [&] { return !script.events.empty(); });
    if (script.events.empty()) return AMEDIACODEC_INFO_TRY_AGAIN_LATER;
    brennix_script_event event = script.events.front();
    script.events.pop_front();
    script.asksSinceActivity = 0;
    switch (event.kind) {
      case BRENNIX_SCRIPT_FORMAT: {
        std::lock_guard formatGuard(formatLock_);
        outputFormat_ = FormatFrom(event);
        return AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED;
      }
      case BRENNIX_SCRIPT_ERROR: script.stickyError = event.error; return event.error;
      case BRENNIX_SCRIPT_BUFFERS_CHANGED: return AMEDIACODEC_INFO_OUTPUT_BUFFERS_CHANGED;
      default: break;
    }
    int64_t pts = event.pts_us;
    // Worked out when the frame is taken, not when it was pushed. The first marker repeats the
    // newest accepted packet's timestamp; the second counts back from now, so an age_us of 50000
    // gives a time 50 ms ago.
    if (pts == BRENNIX_SCRIPT_PTS_LAST_QUEUED) pts = script.counts.last_pts_us;
    else if (pts == BRENNIX_SCRIPT_PTS_AGED) pts = MonotonicMicros() - event.age_us;
    ++script.held;
    info->offset = 0;
    info->size = 0;
    info->presentationTimeUs = pts;
    info->flags = 0;
    // Indexes run from 0 to 7 and start over, so the ninth frame gets 0 again. ReleaseOutput
    // ignores the index, and held alone tracks how many frames are out.
    return static_cast<ssize_t>(nextFrame_++ % 8);
  }

  AMediaFormat* OutputFormat() override {
    std::lock_guard guard(formatLock_);
    return CopyFormat(outputFormat_);
  }

  media_status_t ReleaseOutput(size_t, bool render, int64_t timestampNs) override {
    Script& script = TheScript();
    std::unique_lock guard(script.lock);
    media_status_t status = AMEDIA_OK;
    if (!render) {
      ++script.counts.releases_unrendered;
    } else {
      bool refused = script.refuseRender;
      if (!refused && window_) {
        // The lock is let go while the window takes the picture, so other script calls are not
        // held up by it. The refusal setting was read beforehand and is not read again.
        guard.unlock();
        brennix_frame picture{};
        picture.format = BRENNIX_FRAME_I420;
        picture.width = kPictureSize;
        picture.height = kPictureSize;
        for (int i = 0; i < 3; ++i) {
          // The three planes share one array: a chroma plane needs 8 x 8 = 64 of its 256 bytes.
          picture.planes[i] = kGrey;
          picture.strides[i] = i == 0 ? kPictureSize : kPictureSize / 2;
        }
        picture.timestamp_ns = timestampNs;
        refused = brennix_window_post_frame(window_, &picture) != 0;
        guard.lock();
      }
      if (refused) {
        ++script.counts.render_refusals;
        status = AMEDIA_ERROR_INVALID_OPERATION;
      } else {
        // A permitted render counts here even when no window was configured.
        ++script.counts.renders;
      }
    }
    // The check keeps the count from going negative when a frame taken before ResetScript is
    // released after it.
    if (script.held > 0) --script.held;
    script.asksSinceActivity = 0;
    script.changed.notify_all();
    return status;
  }

 private:
  static AMediaFormat FormatFrom(const brennix_script_event& event) {
    AMediaFormat format;
    AMediaFormat_setString(&format, AMEDIAFORMAT_KEY_MIME, "video/raw");
    AMediaFormat_setInt32(&format, AMEDIAFORMAT_KEY_WIDTH, event.width);
    AMediaFormat_setInt32(&format, AMEDIAFORMAT_KEY_HEIGHT, event.height);
    switch (event.crop_mode) {
      case BRENNIX_CROP_RECT:
        AMediaFormat_setRect(&format, "crop", event.crop_left, event.crop_top, event.crop_right, event.crop_bottom);
        break;
      // This mode writes all four edges by falling through, while the next one leaves the left and
      // top keys absent.
      case BRENNIX_CROP_KEYS:
        AMediaFormat_setInt32(&format, "crop-left", event.crop_left);
        AMediaFormat_setInt32(&format, "crop-top", event.crop_top);
        [[fallthrough]];
      case BRENNIX_CROP_RIGHT_BOTTOM:
        AMediaFormat_setInt32(&format, "crop-right", event.crop_right);
        AMediaFormat_setInt32(&format, "crop-bottom", event.crop_bottom);
        break;
      default: break;
    }
    return format;
  }

  const std::string mime_;
  std::vector<uint8_t> input_;
  bool inputHeld_ = false;  // under the script's lock
  bool started_ = false;
  ANativeWindow* window_ = nullptr;
  std::mutex formatLock_;
  AMediaFormat outputFormat_;
  size_t nextFrame_ = 0;  // output side only
};

}  // namespace

std::unique_ptr<CodecBackend> MakeScriptedCodec(const std::string& mime, size_t inputCapacity) {
  return std::make_unique<ScriptedCodec>(mime, inputCapacity);
}

// Leaves inputMode and refuseRender as they are. asksSinceActivity goes back to 1 rather than 0 so
// that an untouched script already counts as idle.
void ResetScript() {
  Script& script = TheScript();
  std::lock_guard guard(script.lock);
  script.events.clear();
  script.counts = brennix_script_counts{};
  script.held = 0;
  script.asksSinceActivity = 1;
  script.stickyError = 0;
}

}  // namespace brennix::ndk

using brennix::ndk::TheScript;

extern "C" {

void brennix_script_push(const brennix_script_event* events, int32_t count) {
  if (!events || count <= 0) return;
  auto& script = TheScript();
  std::lock_guard guard(script.lock);
  // The whole batch goes in under one lock, so another push cannot land inside it.
  for (int32_t i = 0; i < count; ++i) script.events.push_back(events[i]);
  script.changed.notify_all();
}

void brennix_script_set_input(int32_t mode) {
  auto& script = TheScript();
  std::lock_guard guard(script.lock);
  script.inputMode = mode;
}

void brennix_script_refuse_render(int32_t refuse) {
  auto& script = TheScript();
  std::lock_guard guard(script.lock);
  script.refuseRender = refuse != 0;
}

void brennix_script_counts_read(brennix_script_counts* out) {
  if (!out) return;
  auto& script = TheScript();
  std::lock_guard guard(script.lock);
  *out = script.counts;
}

// Idle needs an empty queue, no frame held, and an output ask after the last activity. The last
// condition covers a client still busy with an answer: a release sets the count to 0, and the next
// ask makes it 1. Returns 1 when idle and 0 when the time runs out.
int32_t brennix_script_wait_idle(int32_t timeout_ms) {
  auto& script = TheScript();
  std::unique_lock guard(script.lock);
  return script.changed.wait_for(
             guard, std::chrono::milliseconds(timeout_ms),
             [&] { return script.events.empty() && script.held == 0 && script.asksSinceActivity > 0; })
             ? 1
             : 0;
}

}  // extern "C"
