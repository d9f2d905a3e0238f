#pragma once
// A widget that owns a surface, as a surface view does: its holder creates the
// surface when the widget is first shown, reports size changes, and destroys it
// when the widget is hidden or goes away; holder callbacks run on the UI thread.
// The widget paints the newest picture of its surface over its whole area (its
// owner sizes it to the picture's rectangle); pictures that arrive faster than it
// paints count as dropped. Touches become motion events carrying every pointer;
// mouse events pass through to the widgets below.
#include <atomic>
#include <memory>
#include <vector>

#include <QImage>
#include <QTouchEvent>
#include <QWidget>

#include "brennix/android/MotionEvent.h"
#include "brennix/android/Surface.h"
#include "brennix/android/SurfaceImage.h"

namespace brennix::android {

class SurfaceHolder {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void SurfaceCreated(SurfaceHolder& holder) = 0;
    virtual void SurfaceChanged(SurfaceHolder& holder, int format, int width, int height) = 0;
    virtual void SurfaceDestroyed(SurfaceHolder& holder) = 0;
  };
  static constexpr int FormatOpaque = -1;

  std::shared_ptr<Surface> GetSurface() const { return surface_; }
  void AddCallback(Callback* callback);
  void RemoveCallback(Callback* callback);
  std::size_t CallbackCount() const { return callbacks_.size(); }

 private:
  friend class SurfaceView;
  void Create(int width, int height);
  void Change(int width, int height);
  void Destroy();

  std::shared_ptr<Surface> surface_;
  std::vector<Callback*> callbacks_;
};

class SurfaceView : public QWidget {
  Q_OBJECT
 public:
  explicit SurfaceView(QWidget* parent = nullptr);
  ~SurfaceView() override;

  SurfaceHolder* GetHolder() { return &holder_; }
  // Touch input, as an Android view's touch handler; true when consumed.
  virtual bool OnTouchEvent(const MotionEvent* event);

  // The surface's life by hand (tests, and a host that detaches the view).
  void CreateSurface();
  void DestroySurface();

  // The picture last painted (null before the first).
  const QImage& LastImage() const { return image_; }
  // The picture last taken from the surface (null before the first).
  std::shared_ptr<const SurfaceFrame> CurrentFrame() const { return current_; }
  std::int64_t FramesPainted() const { return painted_; }

 signals:
  void framePainted();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct HeldTouch {
    int id = 0;
    float x = 0, y = 0;  // device pixels
  };
  void OnFrameAvailable();
  // Takes the newest picture into image_; false when there is none to show.
  bool UpdateImage();
  void HandleTouch(const QTouchEvent& touch);
  void ReleaseTouch(std::vector<HeldTouch>::iterator touch);
  void DeliverTouch(int action, int index);
  QSize PixelSize() const;

  SurfaceHolder holder_;
  SurfaceImageConverter converter_;
  std::shared_ptr<const SurfaceFrame> current_;
  QImage image_;
  std::uint64_t imageSerial_ = 0;
  std::atomic<bool> updatePending_{false};
  std::int64_t painted_ = 0;
  std::int64_t downTime_ = 0;
  std::vector<HeldTouch> touches_;  // in pointer-index order
};

}  // namespace brennix::android
