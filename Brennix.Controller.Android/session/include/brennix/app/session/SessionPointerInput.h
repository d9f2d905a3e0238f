#pragma once
// Touch, pen and mouse on the video area (or on the video surface) become host
// mouse input: touch and pen through the translator's pointer modes, the mouse
// mapped onto the picture. Owns what the host holds pressed, so that a lost
// capture or the teardown lets go of it.
#include <cstdint>
#include <functional>
#include <set>

#include <QSize>
#include <QString>

#include "brennix/android/MotionEvent.h"
#include "brennix/app/session/SessionVideoArea.h"
#include "brennix/core/InputAction.h"
#include "brennix/core/TouchInputTranslator.h"

class QWidget;

namespace brennix::app::session {

class SessionLink;

class SessionPointerInput {
 public:
  // What the pointer input reads of its page.
  struct Context {
    SessionLink& link;
    SessionVideoArea& area;
    QWidget* surfaceHost = nullptr;  // none: frames are shown from memory only
    std::function<QSize()> remoteSize;
    std::function<bool()> isClosing;
    // The translator's menu gesture, raised inside the input event.
    std::function<void()> menuRequested;
  };

  explicit SessionPointerInput(Context context);
  SessionPointerInput(const SessionPointerInput&) = delete;
  SessionPointerInput& operator=(const SessionPointerInput&) = delete;

  void Pressed(const PointerInput& input);
  void Moved(const PointerInput& input);
  void Released(const PointerInput& input);
  void CaptureLost(std::int64_t id);
  void Wheel(double verticalDelta);
  void SurfaceTouch(const android::MotionEvent& event);

  void Dispatch(const core::InputActionList& actions);
  // Releases every pointer and mouse button the host still holds from this page.
  void ReleaseHeld();
  void SetMode(int mode);

  core::TouchInputTranslator& Translator() { return translator_; }
  const core::TouchInputTranslator& Translator() const { return translator_; }

 private:
  void SendMouseButton(const PointerInput& input, bool pressed);
  void LogBoundsOnce(const QString& key);

  Context context_;
  core::TouchInputTranslator translator_;
  std::set<QString> boundsLogged_;
  // Mouse buttons this page pressed on the host, and where the mouse was last.
  struct HeldMouse {
    std::set<int> buttons;
    int x = 0, y = 0;
  } heldMouse_;
  bool releasingCapture_ = false;
};

}  // namespace brennix::app::session
