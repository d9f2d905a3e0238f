#pragma once
// Turns the pointer stream of the session's video area into host mouse actions.
//
// Touch mode (Touch, the default): the host pointer follows the finger.
//   tap = left click at the finger; press and drag = left drag;
//   hold still >= LongPressMs, then lift = right click;
// Pointer mode (Pointer): the finger drives the host pointer like a touchpad.
//   slide = move the pointer by the finger's motion; tap = left click where the
//   pointer is; tap, then press again within DoubleTapMs and drag = left drag;
//   hold still, then lift = right click;
// Both modes:
//   two-finger tap = right click; two fingers sliding = wheel steps (content
//   follows the fingers); three-finger tap = toggle the options menu.
// Positions are in view units; the translator keeps what it pressed on the host
// and ReleaseAll lets go of all of it. UI thread only.
#include <cstdint>
#include <map>
#include <set>

#include "brennix/core/InputAction.h"
#include "brennix/core/VideoLayout.h"

namespace brennix::core {

enum class TouchInputMode : int { Pointer = 0, Touch = 1 };

class TouchInputTranslator {
 public:
  static constexpr double TapSlop = 10.0;  // view units a tap may wander
  // A still touch shorter than this is a tap; longer, a long press.
  static constexpr std::uint64_t LongPressMs = 500;
  static constexpr std::uint64_t DoubleTapMs = 300;
  static constexpr double ScrollStep = 30.0;  // view units of finger travel per wheel step

  TouchInputTranslator() = default;

  TouchInputMode Mode() const { return mode_; }
  // Forgets gesture state (the page releases everything before it changes mode).
  void SetMode(TouchInputMode mode);
  void SetMode(int mode) { SetMode(mode == 0 ? TouchInputMode::Pointer : TouchInputMode::Touch); }
  bool StretchToFill() const { return stretchToFill_; }
  void SetStretchToFill(bool stretch) { stretchToFill_ = stretch; }

  void SetViewport(double viewWidth, double viewHeight, int remoteWidth, int remoteHeight);

  InputActionList PointerPressed(std::int64_t pointerId, double x, double y, std::uint64_t timestampMs);
  InputActionList PointerMoved(std::int64_t pointerId, double x, double y, std::uint64_t timestampMs);
  InputActionList PointerReleased(std::int64_t pointerId, double x, double y, std::uint64_t timestampMs);
  // Releases every button held on the host and forgets all pointers.
  InputActionList ReleaseAll();

 private:
  struct Pointer {
    double startX = 0, startY = 0;
    double x = 0, y = 0;
  };
  enum class Gesture { None, Pending, Dragging, Multi, Scrolling, Spent };

  bool HasViewport() const;
  bool MapClamped(double x, double y, int& remoteX, int& remoteY) const;
  void Track(std::int64_t pointerId, double x, double y, InputActionList& out);
  void MoveCursor(double dx, double dy, InputActionList& out);
  void SyncCursor(InputActionList& out);
  void Press(int button, InputActionList& out);
  void Release(int button, InputActionList& out);
  void Click(int button, InputActionList& out);
  void EndGesture();

  TouchInputMode mode_ = TouchInputMode::Touch;
  bool stretchToFill_ = false;
  double viewWidth_ = 0, viewHeight_ = 0;
  int remoteWidth_ = 0, remoteHeight_ = 0;

  std::map<std::int64_t, Pointer> pointers_;
  std::set<int> held_;  // buttons pressed on the host
  Gesture gesture_ = Gesture::None;
  std::int64_t primaryId_ = 0;
  std::uint64_t gestureStartMs_ = 0;
  std::size_t maxPointers_ = 0;
  bool movedBeyondSlop_ = false;
  double scrollAccumulator_ = 0;
  // Pointer mode: the host pointer, in remote pixels, and the last tap.
  double cursorX_ = 0, cursorY_ = 0;
  bool cursorPlaced_ = false;
  int lastCursorX_ = -1, lastCursorY_ = -1;
  bool lastTapValid_ = false;
  std::uint64_t lastTapMs_ = 0;
};

}  // namespace brennix::core
