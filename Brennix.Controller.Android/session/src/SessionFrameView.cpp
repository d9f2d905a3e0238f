#include "brennix/app/session/SessionFrameView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTransform>

namespace brennix::app::session {
namespace {

// RGBA bytes to the display's 0xffRRGGBB words (the bitmap's alpha is not
// used), four pixels a step where SSE2 is there.
void RgbaToRgb32(const std::uint8_t* in, std::uint32_t* out, int pixels) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi32(0xff), green = _mm_set1_epi32(0xff00);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
  for (; x + 4 <= pixels; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
    const __m128i red = _mm_slli_epi32(_mm_and_si128(v, low), 16), blue = _mm_and_si128(_mm_srli_epi32(v, 16), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_or_si128(red, blue), _mm_or_si128(_mm_and_si128(v, green), alpha)));
  }
#endif
  for (; x < pixels; ++x) {
    std::uint32_t v;
    std::memcpy(&v, in + 4 * x, 4);
    out[x] = 0xff000000u | ((v & 0xffu) << 16) | (v & 0xff00u) | ((v >> 16) & 0xffu);
  }
}

}  // namespace

SessionFrameView::SessionFrameView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SessionFrameView::SetStretch(bool fill) {
  if (fill_ == fill) return;
  fill_ = fill;
  Refit();
}

void SessionFrameView::SetSource(std::shared_ptr<client::VideoBitmap> bitmap) {
  source_ = std::move(bitmap);
  Take();
}

void SessionFrameView::Redraw() { Take(); }

QRect SessionFrameView::PictureRect(int pictureWidth, int pictureHeight) const {
  if (fill_ || pictureWidth <= 0 || pictureHeight <= 0) return rect();
  const double scale = std::min(width() / double(pictureWidth), height() / double(pictureHeight));
  const int w = static_cast<int>(std::lround(pictureWidth * scale)),
            h = static_cast<int>(std::lround(pictureHeight * scale));
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

QSize SessionFrameView::PictureSizeFor(int remoteWidth, int remoteHeight) const {
  if (remoteWidth <= 0 || remoteHeight <= 0 || width() <= 0 || height() <= 0) return {};
  return PictureRect(remoteWidth, remoteHeight).size();
}

// Converts (RGBA bytes to the display's 0xffRRGGBB words) and, unless the bitmap
// already has the shown size, scales (nearest sample, as an unsmoothed draw does)
// in the same pass. Rows of the picture outside the target are never read; the
// bitmap is not touched after this returns.
void SessionFrameView::Take() {
  if (!source_) {
    taken_ = false;
    update();
    return;
  }
  if (source_->IsDisposed() || source_->Width() <= 0 || source_->Height() <= 0 || width() <= 0 || height() <= 0) return;
  if (picture_.size() != size()) {
    picture_ = QImage(size(), QImage::Format_RGB32);
    placed_ = QRect();
  }
  const int sw = source_->Width(), sh = source_->Height();
  const QRect target = PictureRect(sw, sh);
  if (target != placed_) {
    picture_.fill(Qt::black);  // the bars
    placed_ = target;
  }
  if (target.size() == QSize(sw, sh)) {
    // Shown first, straight from the bitmap: the view's own copy, taken after the
    // paint, does not hold the picture back from the screen.
    if (isVisible()) {
      paintingSource_ = true;
      repaint();
      paintingSource_ = false;
    }
    TakeAtShownSize();
  } else {
    // The bitmap as an image over its own memory, drawn unsmoothed into the view's
    // image in the display's format: converted and scaled in one pass, the same
    // picture an unsmoothed draw on screen gives.
    const QImage picture(source_->Data(), sw, sh, source_->Stride(), QImage::Format_RGBX8888);
    QPainter painter(&picture_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target, picture);
    painter.end();
    // Painted now rather than at the window's next update request.
    if (isVisible()) repaint();
  }
  taken_ = true;
}

// The client sampled the bitmap to the shown size: converted row by row, with no
// painter and no intermediate image (a painter's conversion of the bitmap costs
// several times more).
void SessionFrameView::TakeAtShownSize() {
  std::uint8_t* rows = picture_.bits();
  const qsizetype rowBytes = picture_.bytesPerLine();
  for (int y = 0; y < source_->Height(); ++y) {
    RgbaToRgb32(source_->Data() + static_cast<std::ptrdiff_t>(y) * source_->Stride(),
                reinterpret_cast<std::uint32_t*>(rows + (placed_.y() + y) * rowBytes) + placed_.x(), source_->Width());
  }
}

// The hand-over's paint of a bitmap at its shown size: converted straight into the
// paint device (the window's backing store), inside the region to paint, as the
// copy in TakeAtShownSize converts it. Only where the device is an image in the
// display's format that this paint reaches by a plain offset; false elsewhere,
// having painted nothing.
bool SessionFrameView::PaintSource(QPainter& painter, const QRegion& region) {
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
      engine->paintDevice()->devType() != QInternal::Image)
    return false;
  auto* device = static_cast<QImage*>(engine->paintDevice());
  const bool opaqueWords = device->format() == QImage::Format_RGB32 ||
                           device->format() == QImage::Format_ARGB32_Premultiplied ||
                           device->format() == QImage::Format_ARGB32;
  const QTransform toDevice = painter.deviceTransform();
  // A shared image would be copied by the first write, away from the painter's.
  if (!opaqueWords || !device->isDetached() || toDevice.type() > QTransform::TxTranslate) return false;
  const QPoint offset(qRound(toDevice.dx()), qRound(toDevice.dy()));
  for (const QRect& bar : region.subtracted(placed_)) painter.fillRect(bar, Qt::black);
  std::uint8_t* rows = device->bits();
  const qsizetype rowBytes = device->bytesPerLine();
  for (const QRect& part : region.intersected(placed_)) {
    const QRect onDevice = part.translated(offset) & device->rect();
    for (int y = onDevice.top(); y <= onDevice.bottom(); ++y) {
      const int sourceX = onDevice.left() - offset.x() - placed_.x(), sourceY = y - offset.y() - placed_.y();
      RgbaToRgb32(source_->Data() + static_cast<std::ptrdiff_t>(sourceY) * source_->Stride() + 4 * sourceX,
                  reinterpret_cast<std::uint32_t*>(rows + y * rowBytes) + onDevice.left(), onDevice.width());
    }
  }
  return true;
}

// A new size or fit before the next picture: the picture on hand is fitted again.
void SessionFrameView::Refit() {
  if (!taken_ || picture_.isNull() || placed_.isEmpty()) {
    update();
    return;
  }
  const QImage shown = picture_.copy(placed_);
  picture_ = QImage(size(), QImage::Format_RGB32);
  picture_.fill(Qt::black);
  placed_ = PictureRect(shown.width(), shown.height());
  if (!fill_ && source_ && source_->Width() > 0 && source_->Height() > 0)
    placed_ = PictureRect(source_->Width(), source_->Height());
  QPainter painter(&picture_);
  painter.drawImage(placed_, shown);
  painter.end();
  placed_ = QRect();  // the next picture lays the bars out again
  update();
}

void SessionFrameView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (size() != picture_.size()) Refit();
}

void SessionFrameView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (paintingSource_) {
    if (!PaintSource(painter, event->region())) {
      // A device of another kind: the painter converts (the same pixels, slower).
      for (const QRect& bar : QRegion(rect()).subtracted(placed_)) painter.fillRect(bar, Qt::black);
      painter.drawImage(placed_.topLeft(), QImage(source_->Data(), source_->Width(), source_->Height(),
                                                  source_->Stride(), QImage::Format_RGBX8888));
    }
    ++paints_;
    if (paintedProbe) paintedProbe(*source_);
    return;
  }
  if (!source_ || !taken_ || picture_.size() != size()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // The view's own picture, at its own size: copied, not scaled.
  painter.drawImage(event->rect(), picture_, event->rect());
  ++paints_;
  if (paintedProbe) paintedProbe(*source_);
}

}  // namespace brennix::app::session
