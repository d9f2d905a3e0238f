#pragma once
// What a session switches on in the window for its life: keep-screen-on, the
// preferred (highest-rate) display mode, the landscape lock, the Wi-Fi lock and
// immersive mode; the soft keyboard the keyboard bar may open. One owner, so the
// teardown and a page destroyed without it both let go, and only once.
namespace brennix::app::session {

class SessionWindowState {
 public:
  // `television`: immersive mode stays on after the session (a television app
  // is full screen anyway).
  explicit SessionWindowState(bool television) : television_(television) {}
  ~SessionWindowState() { Release(); }
  SessionWindowState(const SessionWindowState&) = delete;
  SessionWindowState& operator=(const SessionWindowState&) = delete;

  void Acquire();
  // Hides the soft keyboard and undoes what Acquire switched on; later calls do nothing.
  void Release();
  bool Held() const { return held_; }

 private:
  bool television_;
  bool held_ = false;
};

}  // namespace brennix::app::session
