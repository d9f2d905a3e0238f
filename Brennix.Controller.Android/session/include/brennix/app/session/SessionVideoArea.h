#pragma once
// The session's video area. It hands every pointer event to its handlers
// (positions in its own coordinates) and tracks which pointers it holds
// captured, raising a capture loss for those it did not release itself.
#include <cstdint>
#include <functional>
#include <set>

#include <QWidget>

namespace brennix::app::session {

enum class PointerKind { Mouse, Touch, Pen };

struct PointerInput {
  std::int64_t id = 0;
  PointerKind kind = PointerKind::Touch;
  double x = 0, y = 0;
  std::uint64_t timestampMs = 0;
  // Mouse only: the button that changed (0 left, 1 middle, 2 right, -1 other).
  int button = -1;
};

class SessionVideoArea : public QWidget {
  Q_OBJECT
 public:
  explicit SessionVideoArea(QWidget* parent = nullptr);

  std::function<void(const PointerInput&)> pressed, moved, released;
  std::function<void(std::int64_t id)> captureLost;
  std::function<void(double verticalDelta)> wheel;
  std::function<void()> sizeChanged;

  // Pointer capture: a pointer keeps sending to the area until released.
  void Capture(std::int64_t id) { captured_.insert(id); }
  // Releases the capture of one pointer; the platform reports it as lost at once.
  void ReleaseCapture(std::int64_t id);
  bool IsCaptured(std::int64_t id) const { return captured_.count(id) != 0; }
  // Every captured pointer is lost (window deactivated, touch cancelled).
  void LoseAllCaptures();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fire(const std::function<void(const PointerInput&)>& handler, const PointerInput& input);
  static PointerInput MouseInput(const QMouseEvent* event);
  std::set<std::int64_t> captured_;
};

}  // namespace brennix::app::session
