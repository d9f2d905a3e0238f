// The clocked null device: a sink whose queued frames drain at the sample rate
// of the steady clock or of a test's clock (position and underruns follow from
// that clock), and a source that produces a tone at the sample rate (with, when
// a test asks, what the sinks played).
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

#include "brennix/android/AudioDevice.h"
#include "brennix/runtime/Clock.h"

namespace brennix::android {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// State shared by the sinks, the sources and the static test controls. The atomics are read
// without a lock, while the function objects, the generator state and the echo queue need the
// mutex.
struct NullControl {
  std::atomic<const brennix::Clock*> clock{nullptr};  // null: the steady clock
  std::atomic<int> openSinks{0};
  std::atomic<int> stallMs{0};
  std::atomic<int> jitterMs{0};
  std::atomic<int> failReads{0};
  std::atomic<int> failWrites{0};
  std::atomic<int> writeLimit{0};
  std::atomic<bool> failResizes{false};
  std::atomic<std::int64_t> framesWritten{0};
  std::atomic<int> peak{0};
  std::mutex mutex;  // guards random, generator and the room
  std::mt19937 random{1};
  std::function<float(std::int64_t)> generator;
  NullAudioDevice::PlayoutObserver playout;
  // The room between the null speaker and the null microphone: what sinks took,
  // mono, waiting to be picked up (at most a second of it).
  float echoGain = 0.0f;
  std::deque<float> room;
};

constexpr std::size_t kRoomSamples = 48000;

// Built on first use, and one instance serves the whole process, so settings made by one test stay
// until they are reset.
NullControl& Control() {
  static NullControl control;
  return control;
}

// The sinks' clock: the test's when one is set.
std::int64_t NowNanos() {
  const brennix::Clock* clock = Control().clock.load();
  // A test clock counts in milliseconds, so sink time moves in steps of 1,000,000 ns under it.
  return clock ? clock->NowMs() * 1'000'000 : SteadyNanos();
}

// No thread drains this queue. Advance works out from the clock what has been played, and it runs
// whenever a method needs the current state, so its callers must hold mutex_.
class NullSink final : public AudioSink {
 public:
  NullSink(int sampleRate, int channels, int capacityFrames)
      : rate_(sampleRate), channels_(channels), capacity_(std::max(capacityFrames, 1)), buffer_(capacity_) {
    // Paired with the destructor, so that OpenSinks shows whether a sink is still alive.
    Control().openSinks.fetch_add(1);
  }
  ~NullSink() override { Control().openSinks.fetch_sub(1); }

  int CapacityFrames() const override { return capacity_; }
  int BufferFrames() const override {
    std::lock_guard guard(mutex_);
    return buffer_;
  }
  int SetBufferFrames(int frames) override {
    if (frames < 1) return -2;
    if (Control().failResizes.load()) return -3;
    std::lock_guard guard(mutex_);
    // The request is cut to the capacity and the size in force is returned: with a capacity of
    // 1000, asking for 2000 gives 1000. If more than the new size is already queued, Write finds
    // no space until the excess has played.
    buffer_ = std::min(frames, capacity_);
    return buffer_;
  }

  // Queues frames in pieces as room appears and returns how many it took, or the injected error. A
  // non-blocking call stops at the first lack of room, so the count may be short or zero.
  int Write(const std::int16_t* samples, int frames, bool blocking) override {
    // Sleeps before any lock is held, so a stalled writer does not hold up position queries or
    // Stop.
    Delay();
    auto& control = Control();
    if (const int error = control.failWrites.load(); error != 0) return error;
    int peak = 0;
    // Widened to int before abs, since the magnitude of -32768 does not fit in 16 bits. The whole
    // request counts here, even if a write limit shortens it below.
    for (int i = 0; i < frames * channels_; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    int seen = control.peak.load();
    // A failed exchange reloads seen, so the loop ends once this peak is stored or another writer
    // has stored one at least as high.
    while (peak > seen && !control.peak.compare_exchange_weak(seen, peak)) {
    }

    if (const int limit = control.writeLimit.load(); limit > 0) frames = std::min(frames, limit);
    NullAudioDevice::PlayoutObserver playout;
    {
      std::lock_guard controlGuard(control.mutex);
      // Copied out so that the control mutex is not held while the observer runs.
      playout = control.playout;
    }
    std::unique_lock lock(mutex_);
    const std::uint64_t generation = stopGeneration_;
    int written = 0;
    while (written < frames) {
      Advance(NowNanos());
      const int space = static_cast<int>(buffer_ - queued_);
      if (space > 0) {
        const int n = std::min(space, frames - written);
        // The time passed is when the first of these frames will be heard: at 48000 Hz with 480
        // frames already queued, 10 ms after lastNs_. The observer runs under mutex_, so it must
        // not call this sink's locking methods.
        if (playout && playing_)
          playout(samples + static_cast<std::ptrdiff_t>(written) * channels_, n,
                  lastNs_ + queued_ * 1000000000 / rate_);
        queued_ += n;
        written += n;
        control.framesWritten.fetch_add(n);  // counted as queued: a writer waiting for room has given these
        starved_ = false;
        primed_ = true;
        continue;
      }
      if (!blocking || stopGeneration_ != generation) break;
      // Room appears as the clock drains the queue. Like a device that wakes its
      // writer once a period is free, wake after a quarter of the buffer (or
      // what this write still needs, when less) has played.
      const int remaining = frames - written;
      // With a buffer of 1920 frames and 1000 still to write, this is 480 frames, or 10 ms at
      // 48000 Hz. The wait is then held between 0.5 and 20 ms.
      const double period = std::max(48, std::min(remaining, buffer_ / 4));
      // A test's clock moves without telling: look again soon.
      const auto wait = control.clock.load()
                            ? std::chrono::nanoseconds(1000000)
                            : std::chrono::nanoseconds(static_cast<std::int64_t>(period * 1e9 / rate_));
      if (playing_)
        wakeup_.wait_for(lock, std::clamp(wait, std::chrono::nanoseconds(500000), std::chrono::nanoseconds(20000000)));
      else wakeup_.wait(lock, [&] { return playing_ || stopGeneration_ != generation; });
    }
    if (written > 0) {
      std::lock_guard guard(control.mutex);
      // Only frames that were really taken reach the echo queue. Channels are averaged and scaled
      // to float: a stereo pair of 16384 and 16384 with a gain of 0.5 becomes 0.25. Above the
      // limit the oldest samples go first.
      if (control.echoGain > 0.0f) {
        for (int f = 0; f < written; ++f) {
          int sum = 0;
          for (int c = 0; c < channels_; ++c) sum += samples[f * channels_ + c];
          control.room.push_back(control.echoGain * static_cast<float>(sum) /
                                 (32768.0f * static_cast<float>(channels_)));
        }
        while (control.room.size() > kRoomSamples) control.room.pop_front();
      }
    }
    return written;
  }

  void Play() override {
    std::lock_guard guard(mutex_);
    // Restarts the clock reference only when coming from a pause. A second Play while playing must
    // not skip time that has not been drained yet.
    if (!playing_) lastNs_ = NowNanos();
    playing_ = true;
    wakeup_.notify_all();
  }
  void Pause() override {
    std::lock_guard guard(mutex_);
    // Time up to this moment was still playing, so it is drained before the flag changes. Stop
    // does the same before it empties the queue.
    Advance(NowNanos());
    playing_ = false;
  }
  void Stop() override {
    std::lock_guard guard(mutex_);
    Advance(NowNanos());
    playing_ = false;
    queued_ = 0;
    primed_ = false;
    ++stopGeneration_;
    wakeup_.notify_all();
  }

  std::int64_t PlayedFrames() const override {
    std::lock_guard guard(mutex_);
    const_cast<NullSink*>(this)->Advance(NowNanos());
    return played_;
  }
  bool Timestamp(std::int64_t& frames, std::int64_t& nanoTime) const override {
    std::lock_guard guard(mutex_);
    // There is no position to report until frames have been queued and playback runs.
    if (!playing_ || !primed_) return false;
    nanoTime = NowNanos();
    // Draining to the very instant that is returned keeps the frame count and the time a matching
    // pair.
    const_cast<NullSink*>(this)->Advance(nanoTime);
    frames = played_;
    return true;
  }
  int Underruns() const override {
    std::lock_guard guard(mutex_);
    const_cast<NullSink*>(this)->Advance(NowNanos());
    return underruns_;
  }
  std::string DeviceName() const override { return NullAudioDevice::OutputName; }
  int DeviceType() const override { return 2; }

 private:
  void Delay() {
    auto& control = Control();
    // The exchange takes the stall and clears it in one step, so a single write pays for it even
    // when several sinks write at once.
    int ms = control.stallMs.exchange(0);
    if (const int jitter = control.jitterMs.load(); jitter > 0) {
      std::lock_guard guard(control.mutex);
      ms += std::uniform_int_distribution<int>(0, jitter)(control.random);
    }
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  // Drains the frames the clock has played since the last look.
  void Advance(std::int64_t now) {
    if (!playing_) {
      // Moves the reference along while paused, so paused time is never counted as played.
      lastNs_ = now;
      return;
    }
    const std::int64_t elapsedNs = now - lastNs_;
    const std::int64_t due = (elapsedNs * rate_ + remainderNs_) / 1000000000;
    // Keeps the fraction of a frame for the next call. At 44100 Hz a step of 1 ms is 44.1 frames:
    // 44 play now, and ten such steps give 441 instead of 440.
    remainderNs_ = (elapsedNs * rate_ + remainderNs_) % 1000000000;
    lastNs_ = now;
    if (due <= 0) return;
    const std::int64_t played = std::min<std::int64_t>(due, queued_);
    queued_ -= played;
    played_ += played;
    // Counts one underrun for each dry spell. With 100 frames queued and 150 due, 100 play and the
    // count rises; later calls add nothing until a write clears starved_. An empty queue that was
    // never primed does not count.
    if (played < due && primed_ && !starved_) {
      ++underruns_;
      starved_ = true;
    }
  }

  const int rate_;
  const int channels_;
  const int capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wakeup_;
  int buffer_;
  std::int64_t queued_ = 0;
  std::int64_t played_ = 0;
  std::int64_t lastNs_ = NowNanos();
  std::int64_t remainderNs_ = 0;
  int underruns_ = 0;
  bool playing_ = false;
  bool primed_ = false;
  bool starved_ = false;
  std::uint64_t stopGeneration_ = 0;
};

// Makes samples on demand inside Read, paced by the steady clock even when the sinks follow a
// test's clock.
class NullSource final : public AudioSource {
 public:
  explicit NullSource(int sampleRate) : rate_(sampleRate) {}
  bool Start() override {
    std::lock_guard guard(mutex_);
    running_ = true;
    startNs_ = SteadyNanos();
    produced_ = 0;
    return true;
  }
  void Stop() override {
    std::lock_guard guard(mutex_);
    running_ = false;
    wakeup_.notify_all();
  }
  // Blocks until the last requested sample is due, then fills the whole request. Returns -3 when
  // the source is not running or is stopped during the wait.
  int Read(float* samples, int count) override {
    if (const int error = Control().failReads.load(); error != 0) return error;
    std::unique_lock lock(mutex_);
    if (!running_) return -3;
    // Samples exist once the clock has passed them.
    const std::int64_t wanted = produced_ + count;
    // Counted from Start and not from the previous read, so delays do not add up. At 48000 Hz the
    // first 480 samples are ready after 10 ms, and a reader that is late does not wait.
    const auto readyAt = startNs_ + wanted * 1000000000 / rate_;
    wakeup_.wait_for(lock, std::chrono::nanoseconds(std::max<std::int64_t>(0, readyAt - SteadyNanos())),
                     [&] { return !running_; });
    if (!running_) return -3;
    std::function<float(std::int64_t)> generator;
    {
      std::lock_guard controlGuard(Control().mutex);
      generator = Control().generator;
    }
    for (int i = 0; i < count; ++i) {
      // The index runs on across reads, which keeps the tone's phase continuous from one block to
      // the next.
      const std::int64_t index = produced_ + i;
      samples[i] = generator ? generator(index)
                             : static_cast<float>(NullAudioDevice::TonePeak *
                                                  std::sin(2.0 * std::numbers::pi * NullAudioDevice::ToneHz *
                                                           static_cast<double>(index) / rate_));
    }
    {
      std::lock_guard controlGuard(Control().mutex);
      auto& room = Control().room;
      // Echo is mixed on top of the generated signal and used up as it is read. When the queue
      // runs out, the remaining samples stay as generated.
      for (int i = 0; i < count && !room.empty(); ++i) {
        samples[i] += room.front();
        room.pop_front();
      }
    }
    produced_ += count;
    return count;
  }

 private:
  const int rate_;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool running_ = false;
  std::int64_t startNs_ = 0;
  std::int64_t produced_ = 0;
};

}  // namespace

std::unique_ptr<AudioSink> MakeNullSink(int sampleRate, int channels, int capacityFrames) {
  return std::make_unique<NullSink>(sampleRate, channels, capacityFrames);
}

std::unique_ptr<AudioSource> MakeNullSource(int sampleRate) { return std::make_unique<NullSource>(sampleRate); }

void NullAudioDevice::StallNextWrite(int milliseconds) { Control().stallMs.store(milliseconds); }

void NullAudioDevice::SetWriteJitter(int maxMilliseconds, std::uint32_t seed) {
  std::lock_guard guard(Control().mutex);
  // Seeding makes the series of delays repeatable for the same seed and order of writes.
  Control().random.seed(seed);
  Control().jitterMs.store(maxMilliseconds);
}

void NullAudioDevice::FailReads(int error) { Control().failReads.store(error); }
void NullAudioDevice::FailWrites(int error) { Control().failWrites.store(error); }
void NullAudioDevice::LimitWrites(int frames) { Control().writeLimit.store(frames); }
void NullAudioDevice::FailResizes(bool fail) { Control().failResizes.store(fail); }
std::int64_t NullAudioDevice::FramesWritten() { return Control().framesWritten.load(); }
int NullAudioDevice::PeakSample() { return Control().peak.load(); }

// Clears the counters, injected faults and hooks. The chosen clock and the count of open sinks are
// left as they are.
void NullAudioDevice::ResetCounters() {
  auto& control = Control();
  control.framesWritten = 0;
  control.peak = 0;
  control.stallMs = 0;
  control.jitterMs = 0;
  control.failReads = 0;
  control.failWrites = 0;
  control.writeLimit = 0;
  control.failResizes = false;
  std::lock_guard guard(control.mutex);
  control.generator = nullptr;
  control.playout = nullptr;
  control.echoGain = 0.0f;
  control.room.clear();
}

void NullAudioDevice::SetPlayoutObserver(PlayoutObserver observer) {
  std::lock_guard guard(Control().mutex);
  Control().playout = std::move(observer);
}

void NullAudioDevice::SetEchoPath(float gain) {
  std::lock_guard guard(Control().mutex);
  Control().echoGain = std::max(gain, 0.0f);
  // Drops sound queued under the former gain, so that it cannot turn up in later reads.
  Control().room.clear();
}

// Only the pointer is kept, so the clock must outlive its use here. Passing null goes back to the
// steady clock.
void NullAudioDevice::UseClock(const brennix::Clock* clock) { Control().clock.store(clock); }

int NullAudioDevice::OpenSinks() { return Control().openSinks.load(); }

void NullAudioDevice::SetSourceGenerator(std::function<float(std::int64_t)> generator) {
  std::lock_guard guard(Control().mutex);
  Control().generator = std::move(generator);
}

}  // namespace brennix::android
