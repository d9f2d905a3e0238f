/*
 * Turns path data, the letter-and-number notation known from SVG, into a QPainterPath and paints
 * it as an icon scaled to fit its widget. ParsePathData drives the work: PathReader scans letters,
 * numbers and flags, PathBuilder turns commands into path elements, and ArcTo converts elliptical
 * arcs to cubic curves. Parsing is all or nothing, so a malformed tail discards the whole path.
 * PathIcon keeps the result, strokes it when a subpath is left open and fills it otherwise.
 */
#include <array>
#include <cmath>

#include <QPainter>

#include "brennix/app/shell/KitPaths.h"

// Path data as icons draw it: the parser and the icon widget.
namespace brennix::app::shell {

namespace {

// A cursor over the text. Advance checks no bound itself: it relies on a successful PeekCommand
// having left i_ on the letter.
class PathReader {
 public:
  explicit PathReader(const QString& text) : s_(text) {}
  void SkipSeparators() {
    while (i_ < s_.size() && (s_[i_].isSpace() || s_[i_] == u',')) ++i_;
  }
  bool AtEnd() {
    SkipSeparators();
    return i_ >= s_.size();
  }
  bool PeekCommand(QChar& c) {
    SkipSeparators();
    // An e belongs to a number's exponent, so it is not reported as a command.
    if (i_ < s_.size() && s_[i_].isLetter() && s_[i_] != u'e' && s_[i_] != u'E') {
      c = s_[i_];
      return true;
    }
    return false;
  }
  void Advance() { ++i_; }
  bool PeekNumber() {
    SkipSeparators();
    if (i_ >= s_.size()) return false;
    QChar c = s_[i_];
    return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
  }
  // Takes the longest run that forms one number, so values may touch: "10-5" gives 10 and -5, and
  // "1.5.5" gives 1.5 and .5. On failure the cursor may already have passed a sign or a dot; the
  // parse is given up then.
  bool Number(double& out) {
    SkipSeparators();
    int start = i_;
    if (i_ < s_.size() && (s_[i_] == u'-' || s_[i_] == u'+')) ++i_;
    bool digits = false, dot = false;
    while (i_ < s_.size()) {
      QChar c = s_[i_];
      if (c.isDigit()) {
        digits = true;
      } else if (c == u'.' && !dot) {
        dot = true;
      } else {
        break;
      }
      ++i_;
    }
    if (digits && i_ < s_.size() && (s_[i_] == u'e' || s_[i_] == u'E')) {
      int save = i_++;
      if (i_ < s_.size() && (s_[i_] == u'-' || s_[i_] == u'+')) ++i_;
      int expStart = i_;
      while (i_ < s_.size() && s_[i_].isDigit()) ++i_;
      // An e without digits after it is no exponent: the cursor returns to the e and the number
      // ends before it.
      if (i_ == expStart) i_ = save;
    }
    if (!digits) return false;
    bool ok = false;
    out = s_.mid(start, i_ - start).toDouble(&ok);
    return ok && std::isfinite(out);
  }
  // Reads N numbers into `out`; false when any is missing.
  template <std::size_t N>
  bool Numbers(std::array<double, N>& out) {
    for (double& v : out) {
      if (!Number(v)) return false;
    }
    return true;
  }
  bool Flag(bool& out) {
    SkipSeparators();
    // A flag is exactly one character, so flags may touch what follows: "0110" reads as flag 0,
    // flag 1 and then the number 10.
    if (i_ < s_.size() && (s_[i_] == u'0' || s_[i_] == u'1')) {
      out = s_[i_++] == u'1';
      return true;
    }
    return false;
  }

 private:
  QString s_;
  int i_ = 0;
};

// Converts an arc given by its end points to one given by centre and angles, then appends it as
// cubic curves. The work happens in a frame turned by the ellipse's angle, with the origin halfway
// between the ends.
void ArcTo(QPainterPath& path, QPointF from, double rx, double ry, double angleDeg, bool large, bool sweep,
           QPointF to) {
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  rx = std::abs(rx);
  ry = std::abs(ry);
  const double phi = angleDeg * M_PI / 180.0, c = std::cos(phi), s = std::sin(phi);
  const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
  const double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
  double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too short to span the ends grow until they just do. From (0,0) to (10,0) with both radii
  // 3, lambda is 25/9, so the radii become 3 * 5/3 = 5.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After growing the radii num is zero in theory, but rounding can make it slightly negative; the
  // clamp keeps the root from giving NaN.
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two ellipses pass through both ends; the sign picks the centre that matches the two flags.
  if (large == sweep) coef = -coef;
  const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  const double cx = c * cx1 - s * cy1 + (from.x() + to.x()) / 2, cy = s * cx1 + c * cy1 + (from.y() + to.y()) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  double theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // atan2 gives the turn between -180 and 180 degrees. The sweep flag fixes its direction, so -90
  // with sweep set becomes 270.
  if (!sweep && delta > 0) delta -= 2 * M_PI;
  if (sweep && delta < 0) delta += 2 * M_PI;
  // Pieces span at most a quarter turn, where a cubic stays close to the ellipse: 200 degrees
  // gives ceil(2.22) = 3 pieces.
  int segments = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (M_PI / 2))));
  double step = delta / segments;
  for (int k = 0; k < segments; ++k) {
    double t1 = theta + k * step, t2 = t1 + step;
    double alpha = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double t) {
      return QPointF(cx + rx * std::cos(t) * c - ry * std::sin(t) * s,
                     cy + rx * std::cos(t) * s + ry * std::sin(t) * c);
    };
    auto deriv = [&](double t) {
      return QPointF(-rx * std::sin(t) * c - ry * std::cos(t) * s, -rx * std::sin(t) * s + ry * std::cos(t) * c);
    };
    QPointF p1 = point(t1), p2 = point(t2);
    path.cubicTo(p1 + alpha * deriv(t1), p2 - alpha * deriv(t2), p2);
  }
}

// The pen's state across commands: where it is, where the subpath began, the last
// curve's control point (for S and T) and the command before.
class PathBuilder {
 public:
  explicit PathBuilder(PathReader& reader) : reader_(reader) {}
  QPainterPath& Path() { return path_; }

  // Applies one command's arguments; false for missing ones or an unknown command.
  bool Apply(QChar& command) {
    // Lower case means coordinates relative to the current point. The command is taken by
    // reference so that a move can change what its further pairs mean.
    relative_ = command.isLower();
    switch (command.toUpper().unicode()) {
      case 'M':
        if (!Move()) return false;
        command = relative_ ? QChar(u'l') : QChar(u'L');  // further pairs are lines
        break;
      case 'L': return Line();
      case 'H': return Horizontal();
      case 'V': return Vertical();
      case 'C': return Cubic();
      case 'S': return SmoothCubic();
      case 'Q': return Quad();
      case 'T': return SmoothQuad();
      case 'A': return Arc();
      case 'Z':
        path_.closeSubpath();
        // Closing returns the pen to the subpath's start, from where a following relative command
        // is measured.
        current_ = start_;
        break;
      default: return false;
    }
    return true;
  }
  // Must run after Apply: Reflected needs the command before the one being applied.
  void Done(QChar command) { previous_ = command.toUpper(); }

 private:
  // Relative points of one command share the same base, so current_ may change only after they
  // have been computed.
  QPointF Point(double x, double y) const { return relative_ ? current_ + QPointF(x, y) : QPointF(x, y); }
  // The reflection of the last control point, when the command before drew a curve of this kind.
  QPointF Reflected(QChar a, QChar b) const {
    return (previous_ == a || previous_ == b) ? 2 * current_ - lastControl_ : current_;
  }
  bool Move() {
    std::array<double, 2> v;
    if (!reader_.Numbers(v)) return false;
    current_ = start_ = Point(v[0], v[1]);
    path_.moveTo(current_);
    return true;
  }
  bool Line() {
    std::array<double, 2> v;
    if (!reader_.Numbers(v)) return false;
    current_ = Point(v[0], v[1]);
    path_.lineTo(current_);
    return true;
  }
  bool Horizontal() {
    double x;
    if (!reader_.Number(x)) return false;
    current_ = QPointF(relative_ ? current_.x() + x : x, current_.y());
    path_.lineTo(current_);
    return true;
  }
  bool Vertical() {
    double y;
    if (!reader_.Number(y)) return false;
    current_ = QPointF(current_.x(), relative_ ? current_.y() + y : y);
    path_.lineTo(current_);
    return true;
  }
  bool CubicTo(QPointF c1, QPointF c2, QPointF end) {
    path_.cubicTo(c1, c2, end);
    lastControl_ = c2;
    current_ = end;
    return true;
  }
  bool QuadTo(QPointF c1, QPointF end) {
    path_.quadTo(c1, end);
    lastControl_ = c1;
    current_ = end;
    return true;
  }
  bool Cubic() {
    std::array<double, 6> v;
    return reader_.Numbers(v) && CubicTo(Point(v[0], v[1]), Point(v[2], v[3]), Point(v[4], v[5]));
  }
  bool SmoothCubic() {
    std::array<double, 4> v;
    return reader_.Numbers(v) && CubicTo(Reflected(u'C', u'S'), Point(v[0], v[1]), Point(v[2], v[3]));
  }
  bool Quad() {
    std::array<double, 4> v;
    return reader_.Numbers(v) && QuadTo(Point(v[0], v[1]), Point(v[2], v[3]));
  }
  bool SmoothQuad() {
    std::array<double, 2> v;
    return reader_.Numbers(v) && QuadTo(Reflected(u'Q', u'T'), Point(v[0], v[1]));
  }
  bool Arc() {
    std::array<double, 3> radiiAndAngle;
    std::array<double, 2> to;
    bool large = false, sweep = false;
    if (!reader_.Numbers(radiiAndAngle) || !reader_.Flag(large) || !reader_.Flag(sweep) || !reader_.Numbers(to)) {
      return false;
    }
    const QPointF end = Point(to[0], to[1]);
    // The arc starts at the old current_, which is therefore updated afterwards.
    ArcTo(path_, current_, radiiAndAngle[0], radiiAndAngle[1], radiiAndAngle[2], large, sweep, end);
    current_ = end;
    return true;
  }

  // Not owned; the reader must outlive the builder.
  PathReader& reader_;
  QPainterPath path_;
  QPointF current_, start_, lastControl_;
  QChar previous_;
  bool relative_ = false;
};

// An optional leading fill rule: "F0" even-odd, "F1" non-zero.
bool ReadFillRule(PathReader& reader, QPainterPath& path) {
  QChar command;
  // The rule is optional, so its absence counts as success and leaves the cursor on the first
  // command.
  if (!reader.PeekCommand(command) || command != u'F') return true;
  reader.Advance();
  double rule = 0;
  if (!reader.Number(rule)) return false;
  path.setFillRule(rule == 1 ? Qt::WindingFill : Qt::OddEvenFill);
  return true;
}

// Walks the elements and compares each subpath's last point with its first. A closed subpath ends
// where it began, so one that differs is open; the final subpath is checked after the loop.
bool HasOpenSubpath(const QPainterPath& path) {
  QPointF start, last;
  bool inSubpath = false;
  for (int i = 0; i < path.elementCount(); ++i) {
    const auto element = path.elementAt(i);
    if (element.isMoveTo()) {
      if (inSubpath && last != start) return true;
      start = last = element;
      inSubpath = true;
    } else {
      last = element;
    }
  }
  return inSubpath && last != start;
}

}  // namespace

std::optional<QPainterPath> ParsePathData(const QString& data) {
  PathReader reader(data);
  PathBuilder builder(reader);
  if (!ReadFillRule(reader, builder.Path())) return std::nullopt;
  QChar command;
  // Data must start with a move, which also rejects empty text.
  if (reader.AtEnd() || !reader.PeekCommand(command) || (command != u'M' && command != u'm')) return std::nullopt;
  while (!reader.AtEnd()) {
    QChar next;
    // Without a new letter the former command repeats: "L1 2 3 4" draws two lines.
    if (reader.PeekCommand(next)) {
      command = next;
      reader.Advance();
    } else if (command == u'Z' || command == u'z') {
      return std::nullopt;  // numbers after a close
    }
    if (!builder.Apply(command)) return std::nullopt;
    builder.Done(command);
    // Z takes no arguments, so a number right after it ends the parse in failure.
    if (command.toUpper() == u'Z' && reader.PeekNumber()) return std::nullopt;
  }
  return builder.Path();
}

PathIcon::PathIcon(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void PathIcon::SetData(const QString& data) {
  // Unreadable data leaves path_ without a value, and the icon then paints nothing.
  path_ = ParsePathData(data);
  stroked_ = path_ && HasOpenSubpath(*path_);
  update();
}

void PathIcon::paintEvent(QPaintEvent*) {
  if (!path_ || path_->isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  QRectF bounds = path_->boundingRect();
  // A straight horizontal or vertical line has one zero side and is still drawn; only a single
  // point is skipped.
  if (bounds.width() <= 0 && bounds.height() <= 0) return;
  // A stroked icon's line reaches half its width past the path.
  if (stroked_) bounds.adjust(-StrokeWidth / 2, -StrokeWidth / 2, StrokeWidth / 2, StrokeWidth / 2);
  const bool edged = outline_ && !stroked_ && outlineWidth_ > 0;
  if (edged) bounds.adjust(-outlineWidth_, -outlineWidth_, outlineWidth_, outlineWidth_);
  // The smaller ratio keeps the proportions: bounds of 24 by 12 in a widget of 48 by 48 scale by
  // min(2, 4) = 2. The lower limit avoids dividing by zero for a flat line.
  double scale = std::min(width() / std::max(bounds.width(), 1e-6), height() / std::max(bounds.height(), 1e-6));
  // These apply to the path in reverse order: its centre goes to the origin, is scaled there, and
  // then moves to the middle of the widget.
  painter.translate(width() / 2.0, height() / 2.0);
  painter.scale(scale, scale);
  painter.translate(-bounds.center());
  QBrush brush = foreground_.value_or(QBrush(palette().color(QPalette::WindowText)));
  if (stroked_) painter.strokePath(*path_, QPen(brush, StrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  else {
    // The edge is the outer half of a stroke twice as wide, covered by the fill.
    if (edged)
      painter.strokePath(*path_, QPen(*outline_, outlineWidth_ * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(*path_, brush);
  }
}

}  // namespace brennix::app::shell
