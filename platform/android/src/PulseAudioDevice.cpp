// PulseAudio behind the audio devices: one threaded main loop and context per
// stream, a playback stream of 16-bit PCM whose target length is the track's
// buffer size (underflows counted from the server's callback, the position from
// its timing info), and a record stream of mono floats.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "brennix/android/AudioDevice.h"

namespace brennix::android {
namespace {

std::int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A connected context on its own main loop thread; every call on the objects
// below happens under the loop's lock.
class Connection {
 public:
  // Builds loop and context, starts the loop thread, then sleeps until the context is ready or has
  // failed. With PA_CONTEXT_NOAUTOSPAWN a server that isn't running counts as a failure and isn't
  // started. After a false return the objects made so far stay in the fields for the destructor.
  bool Open(const char* name) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name);
    if (!context_) return false;
    // Set before connecting, so no state change goes by without waking the loop below.
    pa_context_set_state_callback(context_, &Connection::Signal, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    started_ = true;
    // Callbacks run with this lock held, and Wait gives it up only while sleeping, so a state
    // change can't slip in between reading the state and going to sleep.
    Lock lock(*this);
    for (;;) {
      const auto state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      Wait();
    }
  }
  ~Connection() {
    // The thread has to end first, because the context is then taken down without the lock. The
    // context goes before the loop whose API it was built on.
    if (started_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }

  // Scoped hold on the loop's lock for threads other than the loop's own. Callbacks already run
  // with it held and call Notify directly.
  struct Lock {
    explicit Lock(Connection& c) : c_(c) { pa_threaded_mainloop_lock(c_.loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(c_.loop_); }
    Connection& c_;
  };
  // The caller must hold the lock. A wake-up says only that something changed, so callers test
  // their own condition again in a loop.
  void Wait() { pa_threaded_mainloop_wait(loop_); }
  void Notify() { pa_threaded_mainloop_signal(loop_, 0); }
  pa_context* Context() const { return context_; }
  // Stops the loop first, so no callback runs while the owner tears down.
  void StopLoop() {
    if (started_) pa_threaded_mainloop_stop(loop_);
    // Keeps a second call, and the destructor, from stopping the loop again.
    started_ = false;
  }

  static void Signal(pa_context*, void* self) { static_cast<Connection*>(self)->Notify(); }

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
};

// The caller holds the connection's lock and has already set a state callback that calls Notify;
// without that callback this would sleep through the change it waits for.
bool WaitReady(Connection& connection, pa_stream* stream) {
  for (;;) {
    const auto state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) return true;
    if (!PA_STREAM_IS_GOOD(state)) return false;
    connection.Wait();
  }
}

// One stream on its own connection; disconnected before the loop stops. The
// owners close it in their own destructors, so no callback reaches a half-gone owner.
class PulseStream {
 public:
  ~PulseStream() { Close(); }
  void Close() {
    {
      // The lock lives only in this inner block. StopLoop joins the loop thread, which needs the
      // lock to finish, so holding it there would deadlock.
      Connection::Lock lock(connection_);
      if (stream_) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        // Close runs again from the base destructor after the derived one has called it; the null
        // pointer makes that second pass skip the stream.
        stream_ = nullptr;
      }
    }
    connection_.StopLoop();
  }

 protected:
  Connection connection_;
  pa_stream* stream_ = nullptr;
};

// The playback side. Open leaves the stream corked until Play, Write copies samples in and sleeps
// while the server has no room, and the static callbacks wake it. Sizes are in frames at the
// interface and in bytes towards PulseAudio.
class PulseSink final : public AudioSink, private PulseStream {
 public:
  PulseSink(int rate, int channels, int capacity) : rate_(rate), channels_(channels), capacity_(capacity) {}
  ~PulseSink() override { Close(); }

  bool Open() {
    if (!connection_.Open("Brennix Controller")) return false;
    // Held to the end of Open, since WaitReady sleeps on it and the callbacks must not run while
    // the stream is half set up.
    Connection::Lock lock(connection_);
    const pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(rate_),
                                static_cast<std::uint8_t>(channels_)};
    stream_ = pa_stream_new(connection_.Context(), "Host audio", &format, nullptr);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, &PulseSink::OnState, this);
    pa_stream_set_write_callback(stream_, &PulseSink::OnWrite, this);
    pa_stream_set_underflow_callback(stream_, &PulseSink::OnUnderflow, this);
    buffer_ = capacity_;
    const pa_buffer_attr attr = Attributes(buffer_);
    // Interpolated, automatically updated timing lets the position be asked for at any moment
    // without a round trip to the server. ADJUST_LATENCY makes the target length cover the whole
    // latency, the device's share included.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) return false;
    return WaitReady(connection_, stream_);
  }

  int CapacityFrames() const override { return capacity_; }
  int BufferFrames() const override { return buffer_.load(); }
  // Changes the target length of the running stream. With a capacity of 4800, asking for 9600 sets
  // 4800, and asking for 0 returns -2 with nothing changed.
  int SetBufferFrames(int frames) override {
    if (frames < 1) return -2;
    const int chosen = std::min(frames, capacity_);
    Connection::Lock lock(connection_);
    const pa_buffer_attr attr = Attributes(chosen);
    // Dropping the reference doesn't cancel the operation. Nobody waits for its outcome, so the
    // value stored and returned is the size requested, not one the server has confirmed.
    if (pa_operation* op = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr)) pa_operation_unref(op);
    else return -3;
    buffer_ = chosen;
    return chosen;
  }

  // Returns the number of whole frames accepted, which is below the request when a non-blocking
  // call runs out of room or Stop steps in. A failed stream gives -6 even if some frames had
  // already gone through.
  int Write(const std::int16_t* samples, int frames, bool blocking) override {
    const std::size_t frameBytes = static_cast<std::size_t>(channels_) * 2;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
    std::size_t left = static_cast<std::size_t>(frames) * frameBytes;
    Connection::Lock lock(connection_);
    // Stop raises this count, so a blocking call that began before it gives up the next time it
    // finds no room, instead of sleeping on a corked stream.
    const std::uint64_t generation = stopGeneration_;
    while (left > 0) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return -6;
      const std::size_t writable = pa_stream_writable_size(stream_);
      if (writable == static_cast<std::size_t>(-1)) return -6;
      if (writable >= frameBytes) {
        // Rounded down to whole frames so channels never split across writes: with 4-byte stereo
        // frames, 1026 writable bytes allow 1024.
        const std::size_t n = std::min(left, writable - writable % frameBytes);
        // Without a free callback PulseAudio takes its own copy, so the caller may reuse the
        // samples once Write returns.
        if (pa_stream_write(stream_, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return -6;
        bytes += n;
        left -= n;
        continue;
      }
      if (!blocking || stopGeneration_ != generation) break;
      connection_.Wait();
    }
    // For 480 stereo frames, 1920 bytes, with 640 bytes left over, this gives 480 - 160 = 320.
    return frames - static_cast<int>(left / frameBytes);
  }

  void Play() override { Cork(false); }
  void Pause() override { Cork(true); }
  // Discards the queued audio, halts the stream and raises the stop count, all under one lock, so
  // a writer woken by Notify sees the three together.
  void Stop() override {
    Connection::Lock lock(connection_);
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
    if (pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(op);
    ++stopGeneration_;
    connection_.Notify();
  }

  std::int64_t PlayedFrames() const override {
    // The const_cast is there because Lock takes a mutable Connection; the position is only read.
    Connection::Lock lock(const_cast<Connection&>(connection_));
    pa_usec_t played = 0;
    // Fails while no timing info has arrived yet, which is reported as nothing played.
    if (pa_stream_get_time(stream_, &played) < 0) return 0;
    // Microseconds to frames, multiplying first so the division loses less than a frame: 2500000
    // at 48000 Hz gives 120000.
    return static_cast<std::int64_t>(played * static_cast<pa_usec_t>(rate_) / 1000000);
  }
  bool Timestamp(std::int64_t& frames, std::int64_t& nanoTime) const override {
    Connection::Lock lock(const_cast<Connection&>(connection_));
    pa_usec_t played = 0;
    if (pa_stream_get_time(stream_, &played) < 0) return false;
    frames = static_cast<std::int64_t>(played * static_cast<pa_usec_t>(rate_) / 1000000);
    // Read straight after the position and under the same lock, so that both describe nearly the
    // same moment.
    nanoTime = NowNanos();
    return true;
  }
  int Underruns() const override { return underruns_.load(); }
  std::string DeviceName() const override {
    Connection::Lock lock(const_cast<Connection&>(connection_));
    const char* name = pa_stream_get_device_name(stream_);
    return name ? name : "PulseAudio";
  }
  int DeviceType() const override { return 2; }

 private:
  // Sizes in bytes: 960 stereo frames make a target of 3840. maxlength always follows the full
  // capacity, so a target raised later still fits. The fields set to -1 are left for the server to
  // choose.
  pa_buffer_attr Attributes(int frames) const {
    const auto frameBytes = static_cast<std::uint32_t>(channels_ * 2);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(capacity_) * frameBytes;
    attr.tlength = static_cast<std::uint32_t>(frames) * frameBytes;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    return attr;
  }
  void Cork(bool cork) {
    Connection::Lock lock(connection_);
    if (pa_operation* op = pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    connection_.Notify();
  }
  // The callbacks get the pointer that Open passed as a PulseSink, so they must cast back to
  // exactly that type and not to a base.
  static void OnState(pa_stream*, void* self) { static_cast<PulseSink*>(self)->connection_.Notify(); }
  static void OnWrite(pa_stream*, std::size_t, void* self) { static_cast<PulseSink*>(self)->connection_.Notify(); }
  static void OnUnderflow(pa_stream*, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    sink->underruns_.fetch_add(1);
    sink->connection_.Notify();
  }

  const int rate_, channels_, capacity_;
  // Atomic because BufferFrames and Underruns read these without the loop's lock.
  std::atomic<int> buffer_{0};
  std::atomic<int> underruns_{0};
  std::uint64_t stopGeneration_ = 0;  // under the loop's lock
};

// The recording side. Read hands out samples from pending_ and refills it with one server fragment
// at a time, sleeping when there is none.
class PulseSource final : public AudioSource, private PulseStream {
 public:
  explicit PulseSource(int rate) : rate_(rate) {}
  ~PulseSource() override { Close(); }

  bool Open() {
    if (!connection_.Open("Brennix Controller")) return false;
    Connection::Lock lock(connection_);
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate_), 1};
    stream_ = pa_stream_new(connection_.Context(), "Microphone", &format, nullptr);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, &PulseSource::OnState, this);
    pa_stream_set_read_callback(stream_, &PulseSource::OnRead, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // The division comes first: 48000 Hz gives 480 samples of 4 bytes, 1920 in all, and 44100 Hz
    // gives 1764.
    attr.fragsize = static_cast<std::uint32_t>(rate_ / 100 * 4);  // 10 ms
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream_, nullptr, &attr, flags) < 0) return false;
    return WaitReady(connection_, stream_);
  }

  bool Start() override {
    Connection::Lock lock(connection_);
    running_ = true;
    if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(op);
    return true;
  }
  void Stop() override {
    Connection::Lock lock(connection_);
    // Cleared before Notify, so a Read asleep in Wait wakes, sees it and returns.
    running_ = false;
    if (pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(op);
    connection_.Notify();
  }
  // Blocks until count samples are there. If the source is stopped it returns what it has so far,
  // or -3 when that is nothing; a failed stream gives -6.
  int Read(float* samples, int count) override {
    Connection::Lock lock(connection_);
    int got = 0;
    while (got < count) {
      if (!running_) return got > 0 ? got : -3;
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return -6;
      // Leftovers go first. After a 480-sample fragment and a read of 300, the next read of 300
      // takes the remaining 180 and then fetches a new fragment for the other 120.
      if (pendingAt_ < pending_.size()) {
        const std::size_t n = std::min(pending_.size() - pendingAt_, static_cast<std::size_t>(count - got));
        std::memcpy(samples + got, pending_.data() + pendingAt_, n * sizeof(float));
        pendingAt_ += n;
        got += static_cast<int>(n);
        continue;
      }
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream_, &data, &bytes) < 0) return -6;
      // Zero bytes means an empty queue, with nothing to drop. A null pointer with a size is a
      // hole, which takes up time in the recording and has to be dropped like data.
      if (bytes == 0) {
        connection_.Wait();
        continue;
      }
      pending_.assign(bytes / sizeof(float), 0.0f);  // a hole reads as silence
      if (data) std::memcpy(pending_.data(), data, pending_.size() * sizeof(float));
      pendingAt_ = 0;
      // Only after the copy, because the peeked memory belongs to the stream and is gone once
      // dropped.
      pa_stream_drop(stream_);
    }
    return got;
  }

 private:
  static void OnState(pa_stream*, void* self) { static_cast<PulseSource*>(self)->connection_.Notify(); }
  static void OnRead(pa_stream*, std::size_t, void* self) { static_cast<PulseSource*>(self)->connection_.Notify(); }

  const int rate_;
  bool running_ = false;
  std::vector<float> pending_;
  std::size_t pendingAt_ = 0;
};

}  // namespace

// Connects fully and lets the destructor disconnect again; no stream is made.
bool ProbePulseServer() {
  Connection connection;
  return connection.Open("Brennix Controller probe");
}

// The server's default source by its introspection, so that asking whether a
// microphone exists never opens a recording stream.
PulseSourceProbe ProbePulseSource() {
  // Filled in by the callbacks on the loop thread and read here once the matching operation has
  // ended.
  struct Answer {
    Connection* connection = nullptr;
    std::string defaultSource;
    bool found = false;
    bool monitor = false;
  };
  Connection connection;
  if (!connection.Open("Brennix Controller probe")) return PulseSourceProbe::NoServer;
  Answer answer;
  answer.connection = &connection;
  // Sleeps until the operation is over, so the caller must hold the lock. False means the request
  // could not even be issued; true says nothing about whether an answer was found.
  auto await = [&](pa_operation* op) {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) connection.Wait();
    pa_operation_unref(op);
    return true;
  };
  Connection::Lock lock(connection);
  const bool asked = await(pa_context_get_server_info(
      connection.Context(),
      [](pa_context*, const pa_server_info* info, void* self) {
        auto* a = static_cast<Answer*>(self);
        // Copied because the server info is valid only during the callback.
        if (info && info->default_source_name) a->defaultSource = info->default_source_name;
        a->connection->Notify();
      },
      &answer));
  if (!asked || answer.defaultSource.empty()) return PulseSourceProbe::NoSource;
  await(pa_context_get_source_info_by_name(
      connection.Context(), answer.defaultSource.c_str(),
      [](pa_context*, const pa_source_info* info, int, void* self) {
        auto* a = static_cast<Answer*>(self);
        // The callback comes once with the source and once more with null info to end the list, or
        // with null alone when there is no such source, so found stays false in that case.
        if (info) {
          a->found = true;
          // A monitor source records what an output plays, so it doesn't count as a microphone.
          a->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        }
        a->connection->Notify();
      },
      &answer));
  if (!answer.found) return PulseSourceProbe::NoSource;
  return answer.monitor ? PulseSourceProbe::MonitorOnly : PulseSourceProbe::Microphone;
}

// Null when Open fails, for instance because no server is running. On success the stream is
// connected but still corked.
std::unique_ptr<AudioSink> MakePulseSink(int sampleRate, int channels, int capacityFrames) {
  auto sink = std::make_unique<PulseSink>(sampleRate, channels, capacityFrames);
  return sink->Open() ? std::move(sink) : nullptr;
}

// Recording is mono whatever the second argument says. As with the sink, null means that Open
// failed.
std::unique_ptr<AudioSource> MakePulseSource(int sampleRate, int) {
  auto source = std::make_unique<PulseSource>(sampleRate);
  return source->Open() ? std::move(source) : nullptr;
}

}  // namespace brennix::android
