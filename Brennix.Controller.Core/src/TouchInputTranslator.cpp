/*
 * Turns finger presses, moves and releases into mouse moves, buttons, wheel steps and a menu
 * toggle for the remote host. The first finger opens a gesture, which stays pending until
 * movement, time or a second finger decides what it is, and it ends when the last finger lifts. In
 * Touch mode the host pointer goes where the finger is; in Pointer mode the fingers push a cursor
 * that is kept here. A usable viewport must be set before a press has an effect, and the returned
 * actions have to be sent in their order.
 */
#include "brennix/core/TouchInputTranslator.h"

#include <algorithm>
#include <cmath>

namespace brennix::core {

namespace {
// Timestamps only move forward within a session; a step back counts as none.
std::uint64_t Elapsed(std::uint64_t from, std::uint64_t to) { return to >= from ? to - from : 0; }
// The comparison alone would let infinity through, hence the isfinite test.
bool Usable(double v) { return std::isfinite(v) && v > 0; }
}  // namespace

// Returns no actions, so a button that is down stays in held_ until a later Release or ReleaseAll
// lifts it.
void TouchInputTranslator::SetMode(TouchInputMode mode) {
  mode_ = mode;
  pointers_.clear();
  lastTapValid_ = false;
  lastCursorX_ = lastCursorY_ = -1;  // the host pointer may be anywhere now
  EndGesture();
}

// The cursor is centred at the first valid size and when the remote size changes, for example at
// 960, 540 for 1920 x 1080. A change of the view alone, such as a rotation, keeps its place.
void TouchInputTranslator::SetViewport(double viewWidth, double viewHeight, int remoteWidth, int remoteHeight) {
  const bool remoteChanged = remoteWidth != remoteWidth_ || remoteHeight != remoteHeight_;
  viewWidth_ = viewWidth;
  viewHeight_ = viewHeight;
  remoteWidth_ = remoteWidth;
  remoteHeight_ = remoteHeight;
  if ((remoteChanged || !cursorPlaced_) && remoteWidth > 0 && remoteHeight > 0) {
    cursorX_ = remoteWidth / 2.0;
    cursorY_ = remoteHeight / 2.0;
    cursorPlaced_ = true;
    lastCursorX_ = lastCursorY_ = -1;
  }
}

bool TouchInputTranslator::HasViewport() const {
  return Usable(viewWidth_) && Usable(viewHeight_) && remoteWidth_ > 0 && remoteHeight_ > 0;
}

// Pulls a point outside the picture to its nearest edge, so a drag that runs into the bars goes on
// along the border instead of stopping.
bool TouchInputTranslator::MapClamped(double x, double y, int& remoteX, int& remoteY) const {
  const ContentRect rect =
      VideoLayout::ComputeContentRect(viewWidth_, viewHeight_, remoteWidth_, remoteHeight_, stretchToFill_);
  if (!Usable(rect.Width) || !Usable(rect.Height) || !std::isfinite(x) || !std::isfinite(y)) return false;
  x = std::clamp(x, rect.X, rect.X + rect.Width);
  y = std::clamp(y, rect.Y, rect.Y + rect.Height);
  return VideoLayout::TryMapToRemote(x, y, viewWidth_, viewHeight_, remoteWidth_, remoteHeight_, stretchToFill_,
                                     remoteX, remoteY);
}

void TouchInputTranslator::MoveCursor(double dx, double dy, InputActionList& out) {
  const ContentRect rect =
      VideoLayout::ComputeContentRect(viewWidth_, viewHeight_, remoteWidth_, remoteHeight_, stretchToFill_);
  if (!Usable(rect.Width) || !Usable(rect.Height) || !std::isfinite(dx) || !std::isfinite(dy)) return;
  if (dx == 0 && dy == 0) return;
  // View distance is scaled to remote pixels: with a 1920 pixel wide remote shown 960 wide, 10
  // units move the cursor by 20. The fraction stays in cursorX_, so slow movements add up even
  // while no whole pixel is crossed and nothing is sent.
  cursorX_ = std::clamp(cursorX_ + dx * remoteWidth_ / rect.Width, 0.0, remoteWidth_ - 1.0);
  cursorY_ = std::clamp(cursorY_ + dy * remoteHeight_ / rect.Height, 0.0, remoteHeight_ - 1.0);
  const int x = static_cast<int>(std::floor(cursorX_));
  const int y = static_cast<int>(std::floor(cursorY_));
  if (x == lastCursorX_ && y == lastCursorY_) return;
  lastCursorX_ = x;
  lastCursorY_ = y;
  out.push_back(MouseMoveAction{x, y});
}

void TouchInputTranslator::SyncCursor(InputActionList& out) {
  // Pointer mode acts where its own pointer is; tell the host first if it may not
  // know yet (nothing moved since the viewport changed).
  if (mode_ != TouchInputMode::Pointer || !cursorPlaced_) return;
  const int x = static_cast<int>(std::floor(cursorX_));
  const int y = static_cast<int>(std::floor(cursorY_));
  if (x == lastCursorX_ && y == lastCursorY_) return;
  lastCursorX_ = x;
  lastCursorY_ = y;
  out.push_back(MouseMoveAction{x, y});
}

// The cursor position goes out first so that the button acts there. held_ keeps presses and
// releases paired: pressing a held button, or releasing one that is not held, sends nothing.
void TouchInputTranslator::Press(int button, InputActionList& out) {
  SyncCursor(out);
  if (held_.insert(button).second) out.push_back(MouseButtonAction{button, true});
}

void TouchInputTranslator::Release(int button, InputActionList& out) {
  if (held_.erase(button) > 0) out.push_back(MouseButtonAction{button, false});
}

void TouchInputTranslator::Click(int button, InputActionList& out) {
  Press(button, out);
  Release(button, out);
}

// Leaves pointers_, held_ and the remembered tap alone; callers that want those gone clear them
// themselves.
void TouchInputTranslator::EndGesture() {
  gesture_ = Gesture::None;
  maxPointers_ = 0;
  movedBeyondSlop_ = false;
  scrollAccumulator_ = 0;
}

InputActionList TouchInputTranslator::PointerPressed(std::int64_t pointerId, double x, double y,
                                                     std::uint64_t timestampMs) {
  InputActionList out;
  if (!HasViewport() || !std::isfinite(x) || !std::isfinite(y)) return out;
  // A second press of a known finger counts as a move, so its start point and the gesture stay as
  // they were.
  if (pointers_.count(pointerId) > 0) {
    Track(pointerId, x, y, out);
    return out;
  }
  const bool first = pointers_.empty();
  pointers_[pointerId] = Pointer{x, y, x, y};
  if (!first) {
    // Keeps the highest number of fingers down at once, because by the time a multi-finger tap is
    // judged they have all lifted.
    maxPointers_ = std::max(maxPointers_, pointers_.size());
    // A second finger before the first committed makes it a multi-finger gesture;
    // extra fingers during a drag are only tracked.
    if (gesture_ == Gesture::Pending) gesture_ = Gesture::Multi;
    return out;
  }

  primaryId_ = pointerId;
  gestureStartMs_ = timestampMs;
  maxPointers_ = 1;
  movedBeyondSlop_ = false;
  scrollAccumulator_ = 0;
  // The host pointer is sent to the finger right away, so a later click or drag begins at this
  // spot.
  if (mode_ == TouchInputMode::Touch) {
    // A press in the bars has no host pixel under it and starts nothing.
    const RemotePoint point =
        VideoLayout::TryMapToRemote(x, y, viewWidth_, viewHeight_, remoteWidth_, remoteHeight_, stretchToFill_);
    if (!point.Ok) {
      gesture_ = Gesture::Spent;
      return out;
    }
    out.push_back(MouseMoveAction{point.X, point.Y});
    gesture_ = Gesture::Pending;
  } else {
    // The time runs from the release of the first tap. A second press in time holds the left
    // button: lifted at once it completes a double click, moved it drags.
    const bool secondTap = lastTapValid_ && Elapsed(lastTapMs_, timestampMs) <= DoubleTapMs;
    lastTapValid_ = false;
    if (secondTap) {
      Press(MouseButtons::Left, out);
      gesture_ = Gesture::Dragging;
    } else {
      gesture_ = Gesture::Pending;
    }
  }
  return out;
}

void TouchInputTranslator::Track(std::int64_t pointerId, double x, double y, InputActionList& out) {
  auto it = pointers_.find(pointerId);
  if (it == pointers_.end() || !std::isfinite(x) || !std::isfinite(y)) return;
  Pointer& pointer = it->second;
  const double dx = x - pointer.x;
  const double dy = y - pointer.y;
  if (dx == 0 && dy == 0) return;  // a release where the last move left off
  pointer.x = x;
  pointer.y = y;
  // Distance is taken from where the finger landed, not from its last position, so slow travel
  // counts too. movedBeyondSlop_ stays set afterwards, and coming back to the start does not make
  // a tap again.
  const bool beyondSlop = std::hypot(x - pointer.startX, y - pointer.startY) > TapSlop;
  const bool primary = pointerId == primaryId_;

  switch (gesture_) {
    case Gesture::Pending:
      if (!primary) break;
      if (beyondSlop) movedBeyondSlop_ = true;
      // Pointer mode moves the cursor even within the slop and stays pending; its drags start from
      // the double tap.
      if (mode_ == TouchInputMode::Pointer) {
        MoveCursor(dx, dy, out);
      } else if (movedBeyondSlop_) {
        // The host pointer is at the start of the touch: press there, then follow.
        Press(MouseButtons::Left, out);
        gesture_ = Gesture::Dragging;
        int rx = 0, ry = 0;
        if (MapClamped(x, y, rx, ry)) out.push_back(MouseMoveAction{rx, ry});
      }
      break;
    case Gesture::Dragging:
      if (!primary) break;
      if (mode_ == TouchInputMode::Pointer) {
        MoveCursor(dx, dy, out);
      } else {
        int rx = 0, ry = 0;
        if (MapClamped(x, y, rx, ry)) out.push_back(MouseMoveAction{rx, ry});
      }
      break;
    case Gesture::Multi:
    case Gesture::Scrolling: {
      const double share = 1.0 / static_cast<double>(pointers_.size());
      if (gesture_ == Gesture::Multi) {
        if (!beyondSlop) break;
        movedBeyondSlop_ = true;
        gesture_ = Gesture::Scrolling;
        // Count the travel that went into leaving the slop too.
        scrollAccumulator_ = 0;
        for (const auto& entry : pointers_) scrollAccumulator_ += (entry.second.y - entry.second.startY) * share;
      } else {
        // Each finger adds its share, so the sum follows the fingers' centre.
        scrollAccumulator_ += dy * share;
      }
      // The remainder is kept for the next move: a sum of 2.5 steps sends two wheel actions and
      // leaves half a step. Fingers moving down give positive steps.
      while (scrollAccumulator_ >= ScrollStep) {
        out.push_back(MouseWheelAction{WheelStep});
        scrollAccumulator_ -= ScrollStep;
      }
      while (scrollAccumulator_ <= -ScrollStep) {
        out.push_back(MouseWheelAction{-WheelStep});
        scrollAccumulator_ += ScrollStep;
      }
      break;
    }
    case Gesture::None:
    case Gesture::Spent: break;
  }
}

InputActionList TouchInputTranslator::PointerMoved(std::int64_t pointerId, double x, double y,
                                                   std::uint64_t /*timestampMs*/) {
  InputActionList out;
  Track(pointerId, x, y, out);
  return out;
}

InputActionList TouchInputTranslator::PointerReleased(std::int64_t pointerId, double x, double y,
                                                      std::uint64_t timestampMs) {
  InputActionList out;
  if (pointers_.count(pointerId) == 0) return out;
  // The final position is applied while the finger is still listed, so a jump reported only with
  // the release can still turn a tap into a drag or scroll.
  Track(pointerId, x, y, out);
  pointers_.erase(pointerId);
  const bool primary = pointerId == primaryId_;
  // This is about time alone; movement is judged by movedBeyondSlop_ and by the change from Multi
  // to Scrolling.
  const bool still = Elapsed(gestureStartMs_, timestampMs) < LongPressMs;

  switch (gesture_) {
    case Gesture::Pending:
      if (primary && !movedBeyondSlop_) {
        // The length of the press picks the button, and the click is sent on lifting, not when the
        // long-press time is reached.
        if (still) {
          Click(MouseButtons::Left, out);
          if (mode_ == TouchInputMode::Pointer) {
            lastTapValid_ = true;
            lastTapMs_ = timestampMs;
          }
        } else {
          Click(MouseButtons::Right, out);
        }
      }
      gesture_ = Gesture::Spent;
      break;
    case Gesture::Dragging:
      // Other fingers may lift without ending the drag. Once the first one lifts, Spent makes the
      // remaining fingers do nothing until all are up.
      if (primary) {
        Release(MouseButtons::Left, out);
        gesture_ = Gesture::Spent;
      }
      break;
    case Gesture::Multi:
      // Decided when the last finger lifts, with the time counted from the first press: two
      // fingers give a right click, three the menu, four or more nothing.
      if (pointers_.empty() && still) {
        if (maxPointers_ == 2) Click(MouseButtons::Right, out);
        if (maxPointers_ == 3) out.push_back(ToggleMenuAction{});
      }
      break;
    case Gesture::Scrolling:
    case Gesture::None:
    case Gesture::Spent: break;
  }
  if (pointers_.empty()) EndGesture();
  return out;
}

// Fingers still on the screen are forgotten as well, so their later moves and releases are
// ignored. Mode, viewport and cursor position stay.
InputActionList TouchInputTranslator::ReleaseAll() {
  InputActionList out;
  for (int button : held_) out.push_back(MouseButtonAction{button, false});
  held_.clear();
  pointers_.clear();
  lastTapValid_ = false;
  EndGesture();
  return out;
}

}  // namespace brennix::core
