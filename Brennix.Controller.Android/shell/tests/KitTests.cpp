/*
 * Tests the touch and television widget kits, the icon and path parser, focus movement, the entry
 * cards and the release notes view by building real widgets and reading back their style classes,
 * texts, layout places and painted pixels. QTest runs the private slots as tests, and a slot with
 * a partner ending in _data runs once per row of that partner. The theme is applied once at the
 * start, because colour and pixel checks compare with its palette. The television override is
 * shared state: it is turned off before a test starts, and a test that depends on it turns it on
 * itself. Widgets returned without a parent are held by a unique_ptr, while widgets added to a
 * layout are deleted with their window.
 */
#include <cmath>

#include <QApplication>
#include <QGridLayout>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "brennix/app/shell/EntryCardView.h"
#include "brennix/app/shell/FocusNavigation.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/KitIcons.h"
#include "brennix/app/shell/ReleaseNotesView.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/Theme.h"

namespace brennix::app::shell {

namespace {

// Takes ownership of the widget: the classes are read into the return value first, then the
// unique_ptr deletes the widget, so the caller must not touch the pointer afterwards.
QStringList ClassesOf(QWidget* widget) {
  std::unique_ptr<QWidget> owner(widget);
  return theme::style::Classes(widget);
}

// The lookup result is dereferenced at once, so the key has to be one for which Color returns a
// value.
QColor Palette(const QString& key) { return *theme::AppPalette::Color(key); }
// The contrast ratio of two colours as the accessibility guidelines define it (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
  // Relative luminance: a channel is first converted from its sRGB coding to linear light, then
  // weighted. The weights add up to 1, so black gives 0 and white gives 1.
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  // Putting the larger value on top makes the order of the arguments irrelevant and keeps the
  // ratio at 1 or more. The 0.05 also keeps the divisor above zero: white against black gives 1.05
  // / 0.05 = 21.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor Foreground(QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

// The order matters: a widget reports focus only while its window is the active one, so the window
// is shown and activated before the target asks for focus. Both steps finish in the event loop,
// hence the waiting checks.
void ShowAndFocus(QWidget& window, QWidget* target) {
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  target->setFocus();
  QTRY_VERIFY(target->hasFocus());
}

}  // namespace

// Holds no fields, so tests share nothing except the application with its theme and the television
// override.
class KitTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { theme::ApplyTheme(*qApp); }
  // QTest calls this before a test function and again before each data row, so an override left on
  // by one test does not reach the next one.
  void init() { KitMode::SetTvOverride(false); }

  // The number in a row selects the switch case in factoryClasses() that builds the widget, so the
  // two lists have to be changed together. The expected classes are compared as a list, which
  // makes their order part of the check.
  void factoryClasses_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("heading") << 0 << QStringList{"tv-title"};
    QTest::newRow("field label") << 1 << QStringList{"tv-label"};
    QTest::newRow("caption") << 2 << QStringList{"tv-caption"};
    QTest::newRow("title") << 3 << QStringList{"tv-item-title"};
    QTest::newRow("name") << 4 << QStringList{"tv-heading"};
    QTest::newRow("body") << 5 << QStringList{"tv-body"};
    QTest::newRow("secondary") << 6 << QStringList{"tv-note"};
    QTest::newRow("display") << 7 << QStringList{"tv-display"};
    // An empty extra class must add nothing; an empty string in the list would make this
    // comparison fail.
    QTest::newRow("tv action, no extra") << 8 << QStringList{"btn", "tv", "tv-action"};
    QTest::newRow("tv action, danger") << 9 << QStringList{"btn", "tv", "tv-action", "danger"};
    QTest::newRow("tv icon button") << 10 << QStringList{"btn", "tv", "tv-icon"};
    QTest::newRow("tv choice selected") << 11 << QStringList{"btn", "tv", "tv-choice", "active"};
    QTest::newRow("tv list row") << 12 << QStringList{"btn", "tv", "tv-row"};
    QTest::newRow("touch button") << 13 << QStringList{"btn", "secondary"};
    QTest::newRow("touch icon button") << 14 << QStringList{"btn", "icon"};
    QTest::newRow("touch input") << 15 << QStringList{"input"};
    QTest::newRow("tv code input") << 16 << QStringList{"tv", "tv-input", "tv-code"};
    QTest::newRow("card") << 17 << QStringList{"card"};
    QTest::newRow("tv panel card") << 18 << QStringList{"tv-accent-card"};
    // Making an action button focusable a second time has to give the same three classes as the
    // plain action button, with none of them doubled.
    QTest::newRow("tv make focusable once") << 19 << QStringList{"btn", "tv", "tv-action"};
  }
  void factoryClasses() {
    QFETCH(int, which);
    QFETCH(QStringList, expected);
    // A new data row needs its own case below, otherwise this is still null when it is handed to
    // ClassesOf().
    QWidget* made = nullptr;
    switch (which) {
      case 0: made = TvUiKit::HeadingText("x"); break;
      case 1: made = TvUiKit::FieldLabelText("x"); break;
      case 2: made = TvUiKit::SectionCaption("x"); break;
      case 3: made = TvUiKit::TitleText("x"); break;
      case 4: made = TvUiKit::NameText("x"); break;
      case 5: made = TvUiKit::BodyText("x"); break;
      case 6: made = TvUiKit::SecondaryText("x"); break;
      case 7: made = TvUiKit::DisplayText("x"); break;
      case 8:
        made = TvUiKit::ActionButton(
            "Go", [] {}, "");
        break;
      case 9:
        made = TvUiKit::ActionButton(
            "Go", [] {}, "danger", EntryCardView::FlagIconPath);
        break;
      case 10:
        made = TvUiKit::IconButton(
            EntryCardView::FlagIconPath, "t", [] {}, 20);
        break;
      case 11:
        made = TvUiKit::ChoiceButton(
            QString("a"), [] {}, true);
        break;
      case 12: made = TvUiKit::ListRow("t", {}); break;
      case 13: made = UiKit::Button(QString("b"), "secondary", [] {}); break;
      case 14:
        made = UiKit::IconButton(
            EntryCardView::FlagIconPath, "t", [] {}, 20);
        break;
      case 15: made = UiKit::TextInput("w", 0); break;
      case 16: made = TvUiKit::CodeInput("w"); break;
      case 17: made = UiKit::Card(nullptr); break;
      case 18: made = TvUiKit::PanelCard(nullptr); break;
      case 19: made = TvUiKit::MakeFocusable(TvUiKit::ActionButton("Go", [] {})); break;
    }
    QCOMPARE(ClassesOf(made), expected);
  }

  // Names and captions can hold arbitrary text, so markup has to appear as typed. Labels get there
  // by the plain text format, and a null string has to be accepted as an empty text.
  void textsArePlainAndCaptionsUpperCased() {
    std::unique_ptr<KitLabel> caption(TvUiKit::SectionCaption("saved hosts"));
    QCOMPARE(caption->text(), QString("SAVED HOSTS"));
    std::unique_ptr<KitLabel> hostile(UiKit::Text("<b>host</b><img src=x>", "body"));
    QCOMPARE(hostile->textFormat(), Qt::PlainText);
    std::unique_ptr<KitLabel> null(UiKit::Text(QString(), "body"));
    QVERIFY(null->text().isEmpty());
    std::unique_ptr<KitButton> icon(UiKit::IconButton(
        EntryCardView::FlagIconPath, "<i>a</i>", [] {}, 20));
    // A tool tip has no text format to set, and Qt treats text that looks like markup as rich
    // text. The angle brackets therefore have to arrive escaped for the tip to show them
    // literally.
    QCOMPARE(icon->toolTip(), QString("&lt;i&gt;a&lt;/i&gt;"));
  }

  // Covers both status lines. Visibility follows the text, while the class follows the error flag:
  // a null text with the error flag set keeps the touch line hidden but already gives it the error
  // class.
  void statusLines() {
    std::unique_ptr<KitLabel> touch(UiKit::StatusText());
    QVERIFY(touch->isHidden());
    UiKit::SetStatus(touch.get(), QString(), true);
    QVERIFY(touch->isHidden());
    QCOMPARE(theme::style::Classes(touch.get()), QStringList{"error"});
    UiKit::SetStatus(touch.get(), "Saved", false);
    QVERIFY(!touch->isHidden());
    QCOMPARE(theme::style::Classes(touch.get()), QStringList{"note"});

    std::unique_ptr<KitLabel> tv(TvUiKit::StatusText());
    // Mixes repeated and alternating states and ends on false. The list must then hold one class:
    // an error class left behind, or a note class added twice, would fail the comparison.
    for (bool error : {true, true, false, true, false, false}) TvUiKit::SetStatus(tv.get(), "x", error);
    QCOMPARE(theme::style::Classes(tv.get()), QStringList{"tv-note"});
    TvUiKit::SetStatus(tv.get(), "x", true);
    QCOMPARE(theme::style::Classes(tv.get()), QStringList{"tv-error"});
  }

  void avatarsBadgesIconsAndBrushes() {
    std::unique_ptr<KitBorder> touch(UiKit::Avatar("ML", UiKit::Brush(theme::AppPalette::AccentBrush), 40));
    QCOMPARE(touch->size(), QSize(40, 40));
    // The initials scale with the avatar's size: 15.2 is 0.38 of 40 here, while the television
    // avatar below uses 0.36, giving 10.8 for 30.
    QCOMPARE(touch->Child()->property("fontSize").toDouble(), 15.2);
    std::unique_ptr<KitBorder> tv(TvUiKit::Avatar("ML", UiKit::Brush(theme::AppPalette::AccentBrush), 30));
    QCOMPARE(tv->Child()->property("fontSize").toDouble(), 10.8);

    // The line command has an x but no y, so the path does not parse. The icon still takes its
    // requested size, which keeps the surrounding layout in place, and merely has no geometry to
    // paint.
    std::unique_ptr<PathIcon> bad(UiKit::Icon("M 0 0 L 10", 24));
    QCOMPARE(bad->size(), QSize(24, 24));
    QVERIFY(!bad->HasGeometry());
    std::unique_ptr<PathIcon> good(UiKit::Icon("M0 0h10v10H0z", 18, QBrush(Qt::red)));
    QVERIFY(good->HasGeometry());

    // A palette key that yields no brush and a key that is not found end in the same fallback
    // brush, so callers get something to paint with in both cases.
    QCOMPARE(UiKit::Brush(theme::AppPalette::CodeFont), UiKit::FallbackBrush());
    QCOMPARE(UiKit::Brush("NoSuchKey"), UiKit::FallbackBrush());
    QCOMPARE(UiKit::Brush(theme::AppPalette::BackdropBrush).gradient()->type(), QGradient::RadialGradient);
  }

  // Every icon the application draws paints visible pixels at the sizes it is
  // used at, and none is a solid block: line icons are stroked, shapes filled.
  void everyIconPaints_data() {
    QTest::addColumn<QString>("data");
    // The rows come from the icon list itself, so an icon added to that list is tested without a
    // change here.
    for (const auto& [name, data] : KitIcons::All()) QTest::newRow(name) << *data;
  }
  void everyIconPaints() {
    QFETCH(QString, data);
    for (int size : {20, 24, 40}) {
      std::unique_ptr<PathIcon> icon(UiKit::Icon(data, size, QBrush(Qt::white)));
      QVERIFY(icon->HasGeometry());
      QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
      // A new QImage has undefined contents, so it is cleared first; leftover pixels would
      // otherwise be counted as paint.
      image.fill(Qt::transparent);
      icon->render(&image);
      int painted = 0;
      QRect box;
      // Counts the pixels with an alpha above 96 of 255, so faint smoothed edges are ignored, and
      // grows the smallest box around them. Uniting the initially empty box with the first pixel
      // gives just that pixel.
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
          if (qAlpha(image.pixel(x, y)) > 96) {
            ++painted;
            box |= QRect(x, y, 1, 1);
          }
      // The share of the whole square finds icons that paint next to nothing: at size 20 there are
      // 400 pixels, so at least 21 must be painted.
      const double share = double(painted) / (size * size);
      // The share of the ink's own box finds solid blocks whatever their size: a filled rectangle
      // gives 1.0 and fails, while a filled circle covers about 0.79 of its box and passes. The
      // empty case avoids a division by zero.
      const double fill = box.isEmpty() ? 0.0 : double(painted) / (box.width() * box.height());
      QVERIFY2(share > 0.05, qPrintable(QString("size %1: %2 of the square painted").arg(size).arg(share)));
      QVERIFY2(fill < 0.8, qPrintable(QString("size %1: a block, %2 of its box painted").arg(size).arg(fill)));
    }
  }

  // Valid rows state the box around the parsed shape. Invalid rows carry an empty rectangle that
  // is not compared, because a rejected path has no bounds.
  void pathData_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QRectF>("bounds");
    // Lower-case commands count from the current point: from 2,2 the pen goes to 6,2, then 6,6,
    // then 2,6 and closes, which gives a 4 by 4 box at 2,2.
    QTest::newRow("relative lines") << "M2 2l4 0v4h-4z" << true << QRectF(2, 2, 4, 4);
    QTest::newRow("implicit line pairs") << "M0 0 10 0 10 10" << true << QRectF(0, 0, 10, 10);
    // Numbers may touch: a second decimal point or a minus sign starts the next number. The text
    // after L reads as .5 .5 -1 -1, so the points 0,0 and 0.5,0.5 and -1,-1 span 1.5 each way.
    QTest::newRow("compact numbers") << "M0 0L.5.5-1-1" << true << QRectF(-1, -1, 1.5, 1.5);
    // Two half circles of radius 5, from 0,5 to 10,5 and back, make a full circle in a 10 by 10
    // box. Relative end points and the two flags are read along the way.
    QTest::newRow("arc") << "M0 5a5 5 0 1 1 10 0a5 5 0 1 1-10 0z" << true << QRectF(0, 0, 10, 10);
    QTest::newRow("exponent") << "M0 0L1e1 0L1e1 1e1z" << true << QRectF(0, 0, 10, 10);
    // The smooth forms reflect the last control point; without it the second halves stay flatter.
    QTest::newRow("smooth cubic") << "M0 0C0 10 10 10 10 0S20-10 20 0" << true << QRectF(0, -7.5, 20, 15);
    // The first curve peaks at y = 5, half its control height of 10. T mirrors the control point
    // 5,10 at 10,0 to 15,-10, so the second curve dips to -5 and the box is 10 high.
    QTest::newRow("smooth quad") << "M0 0Q5 10 10 0T20 0" << true << QRectF(0, -5, 20, 10);
    // The leading fill rule is read before the first move and leaves the shape's bounds alone; the
    // next row shows that it needs its number.
    QTest::newRow("fill rule") << "F1M0 0L10 0L10 10z" << true << QRectF(0, 0, 10, 10);
    QTest::newRow("fill rule without number") << "F M0 0L1 1" << false << QRectF();
    // Further numbers normally repeat the last command, but a close takes no numbers, so there is
    // nothing to repeat and the whole text is rejected.
    QTest::newRow("numbers after close") << "M0 0L1 1z 5 5" << false << QRectF();
    QTest::newRow("empty") << "" << false << QRectF();
    QTest::newRow("no move first") << "L0 0" << false << QRectF();
    QTest::newRow("missing number") << "M0 0L10" << false << QRectF();
    QTest::newRow("unknown command") << "M0 0K5 5" << false << QRectF();
    // The two arc flags may be 0 or 1, so the 2 makes the path invalid even though it is a
    // well-formed number.
    QTest::newRow("bad arc flag") << "M0 0A5 5 0 2 1 10 0" << false << QRectF();
  }
  void pathData() {
    QFETCH(QString, data);
    QFETCH(bool, valid);
    QFETCH(QRectF, bounds);
    auto path = ParsePathData(data);
    QCOMPARE(path.has_value(), valid);
    if (valid) {
      // boundingRect() follows the curve itself. controlPointRect() would include the control
      // points and stretch the smooth cubic row to -10 instead of -7.5.
      QRectF r = path->boundingRect();
      QVERIFY2(std::abs(r.left() - bounds.left()) < 0.05 && std::abs(r.top() - bounds.top()) < 0.05 &&
                   std::abs(r.width() - bounds.width()) < 0.05 && std::abs(r.height() - bounds.height()) < 0.05,
               qPrintable(QString("%1,%2 %3x%4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height())));
    }
  }

  // Separates the ways a selection changes: a click raises the event only when the index really
  // changes, and Select() raises it or stays silent according to its second argument.
  void segmentedChoiceSequence() {
    SegmentedChoice choice({"One", "Two", "Three"});
    // The frame is deleted before the choice object, because locals are destroyed in reverse
    // order; the widgets therefore do not outlive the object that handles their clicks.
    std::unique_ptr<QWidget> owner(choice.Frame());
    QList<int> raised;
    choice.add_Changed([&raised](int index) { raised.append(index); });
    QVERIFY(theme::style::HasClass(choice.Segments()[0], "active"));
    QTest::mouseClick(choice.Segments()[2], Qt::LeftButton);
    QTest::mouseClick(choice.Segments()[2], Qt::LeftButton);
    QCOMPARE(raised, QList<int>{2});
    QVERIFY(theme::style::HasClass(choice.Segments()[2], "active"));
    QVERIFY(!theme::style::HasClass(choice.Segments()[0], "active"));
    choice.Select(0, false);
    QCOMPARE(raised, QList<int>{2});
    // An index beyond the three segments is accepted: it is reported and kept as the selected
    // index, and since no segment matches it, none stays marked.
    choice.Select(5, true);
    QCOMPARE(raised, (QList<int>{2, 5}));
    QCOMPARE(choice.SelectedIndex(), 5);
    for (auto* segment : choice.Segments()) QVERIFY(!theme::style::HasClass(segment, "active"));
  }

  void choiceGroups() {
    QList<int> picked;
    // The start value 7 matches no option, so nothing is marked at first. Two options share the
    // value 2 on purpose: marking goes by value, so a click on one of them lights both but reports
    // a single pick.
    ChoiceGroup<int> touch({{1, "One"}, {2, "Two"}, {2, "Also two"}}, 7, [&picked](int v) { picked.append(v); });
    std::unique_ptr<QWidget> owner(touch.Panel());
    auto buttons = touch.Buttons();
    for (auto* button : buttons) QVERIFY(!theme::style::HasClass(button, "active"));
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QCOMPARE(picked, QList<int>{2});
    QVERIFY(!theme::style::HasClass(buttons[0], "active"));
    QVERIFY(theme::style::HasClass(buttons[1], "active"));
    QVERIFY(theme::style::HasClass(buttons[2], "active"));
    // Selecting from code moves the mark without calling the handler, so the list of picks stays
    // as it was.
    touch.Select(1);
    QCOMPARE(picked, QList<int>{2});
    QVERIFY(theme::style::HasClass(buttons[0], "active"));
    QCOMPARE(theme::style::Classes(buttons[0]).mid(0, 2), (QStringList{"btn", "chip"}));

    // This group has an empty handler; a click must still change the selection and the mark
    // without trying to call it.
    TvChoiceGroup<QString> tv({{"a", "A"}, {"b", "B"}}, "b", {});
    std::unique_ptr<QWidget> tvOwner(tv.Panel());
    QCOMPARE(tv.Selected(), QString("b"));
    QTest::mouseClick(tv.Buttons()[0], Qt::LeftButton);
    QCOMPARE(tv.Selected(), QString("a"));
    QVERIFY(theme::style::HasClass(tv.Buttons()[0], "tv-choice"));
    QVERIFY(theme::style::HasClass(tv.Buttons()[0], "active"));
  }

  void toggleRowAndChip() {
    QList<bool> changes;
    std::unique_ptr<KitButton> row(TvUiKit::ToggleRow("Sound", true, [&changes](bool on) { changes.append(on); }));
    // The state text is the last label in the row, after the caption, so this lookup depends on
    // the order in which the row adds its labels.
    auto* state = row->findChildren<KitLabel*>().last();
    QCOMPARE(state->text(), TvUiKit::OnText);
    QCOMPARE(Foreground(state), Palette(theme::AppPalette::SuccessBrush));
    QVERIFY(theme::style::HasClass(row.get(), "active"));
    // Building the row in the on state must not count as a change; the handler runs only after the
    // click below.
    QVERIFY(changes.isEmpty());
    QTest::mouseClick(row.get(), Qt::LeftButton);
    QCOMPARE(state->text(), TvUiKit::OffText);
    QCOMPARE(Foreground(state), Palette(theme::AppPalette::TextSecondaryBrush));
    QVERIFY(!theme::style::HasClass(row.get(), "active"));
    QCOMPARE(changes, QList<bool>{false});

    // The chip adds to the same list as the row, so after its click the list reads false from the
    // row, then true from the chip. Being on shows twice, in the marker before the text and in the
    // class.
    std::unique_ptr<KitButton> chip(UiKit::ToggleChip("Mic", false, [&changes](bool on) { changes.append(on); }));
    QCOMPARE(chip->text(), QString("Mic"));
    QTest::mouseClick(chip.get(), Qt::LeftButton);
    QCOMPARE(chip->text(), UiKit::ChipMarker + "Mic");
    QVERIFY(theme::style::HasClass(chip.get(), "active"));
    QCOMPARE(changes, (QList<bool>{false, true}));
  }

  // A missing subtitle and an empty one differ: without a value only the title label is made,
  // while an empty string still creates a second label.
  void listRowSubtitles() {
    std::unique_ptr<KitButton> none(TvUiKit::ListRow("Title", {}, std::nullopt));
    QCOMPARE(none->findChildren<KitLabel*>().size(), 1);
    std::unique_ptr<KitButton> empty(TvUiKit::ListRow("Title", {}, QString("")));
    QCOMPARE(empty->findChildren<KitLabel*>().size(), 2);
  }

  void buttonsClickOnEnterAndSpace() {
    int clicks = 0;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = UiKit::Button(QString("Go"), "primary", [&clicks] { ++clicks; });
    layout->addWidget(button);
    ShowAndFocus(window, button);
    // keyClick() sends a press and a release. Four keys must give exactly 4 clicks, so a button
    // that reacted to both halves would be noticed as well.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Select})
      QTest::keyClick(button, Qt::Key(key));
    QCOMPARE(clicks, 4);
  }

  void textInputs() {
    // The second argument picks the input behaviour: with 5 suggestions are switched off
    // explicitly and prediction is disabled, with 2 the digit hint is set and the suggestions
    // property is never set, which isValid() tells apart from false.
    std::unique_ptr<KitTextInput> email(UiKit::TextInput("e-mail", 5));
    QCOMPARE(email->property("suggestions"), QVariant(false));
    QVERIFY(email->inputMethodHints() & Qt::ImhNoPredictiveText);
    std::unique_ptr<KitTextInput> digits(UiKit::TextInput("code", 2));
    QVERIFY(!digits->property("suggestions").isValid());
    QVERIFY(digits->inputMethodHints() & Qt::ImhDigitsOnly);

    // Both password boxes go through the same full cycle of masked, readable and masked again, so
    // the eye button is a true toggle and not a one-way reveal.
    for (KitTextInput* raw : {UiKit::PasswordInput("pw"), TvUiKit::PasswordBox("pw")}) {
      std::unique_ptr<KitTextInput> password(raw);
      auto* eye = password->findChild<KitButton*>();
      QVERIFY(eye);
      // Without a focus policy, the eye cannot take the focus away from the field when it is
      // clicked.
      QCOMPARE(eye->focusPolicy(), Qt::NoFocus);
      QCOMPARE(password->echoMode(), QLineEdit::Password);
      password->setText("secret");
      // The mask character normally comes from the widget style, so it is compared as six bullets,
      // one for each letter of the text.
      const QString bullets(6, QChar(0x2022));
      QCOMPARE(password->displayText(), bullets);
      QTest::mouseClick(eye, Qt::LeftButton);
      QCOMPARE(password->echoMode(), QLineEdit::Normal);
      QCOMPARE(password->displayText(), QString("secret"));
      QTest::mouseClick(eye, Qt::LeftButton);
      QCOMPARE(password->echoMode(), QLineEdit::Password);
      QCOMPARE(password->displayText(), bullets);
    }
  }

  void tvInputPassesUpAndDown() {
    // Turned on before the widgets are built, because kit code may read the mode at creation, as
    // focusMarking() shows; init() turns it off again before the next test.
    KitMode::SetTvOverride(true);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* above = TvUiKit::ActionButton("Above", [] {});
    auto* input = TvUiKit::TextInput("w", 0);
    layout->addWidget(above);
    layout->addWidget(input);
    ShowAndFocus(window, input);
    QTest::keyClick(input, Qt::Key_Up);
    QTRY_VERIFY(above->hasFocus());
    input->setFocus();
    QTRY_VERIFY(input->hasFocus());
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(input, &down);
    QVERIFY(input->hasFocus());  // nothing below: the key stays with the box
  }

  // The Return press submits once and the letter does not submit. The letter also has to reach the
  // text, which shows that the handler takes away only the key it is meant for.
  void submitOnEnter() {
    int submitted = 0;
    std::unique_ptr<KitTextInput> input(TvUiKit::TextInput("w", 0));
    TvUiKit::SubmitOnEnter(input.get(), [&submitted] { ++submitted; });
    QTest::keyClick(input.get(), Qt::Key_Return);
    QTest::keyClick(input.get(), Qt::Key_A);
    QCOMPARE(submitted, 1);
    QCOMPARE(input->text(), QString("a"));
  }

  // The box types codes in a large, wide font, but its placeholder must use the ordinary font and
  // the muted colour. The test measures the painted ink and compares its width with both fonts.
  void codePlaceholderIsNotDrawnLikeACode() {
    KitMode::SetTvOverride(true);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* input = TvUiKit::CodeInput("Host code");
    auto* other = TvUiKit::ActionButton("Go", [] {});
    layout->addWidget(input);
    layout->addWidget(other);
    window.resize(480, 160);
    // The focus goes to the button, so the box is drawn at rest, without a text cursor that could
    // be measured as ink.
    ShowAndFocus(window, other);
    QCoreApplication::processEvents();
    // The ink of the placeholder: from its first to its last painted column.
    const QImage image = input->grab().toImage();
    const QColor background = Palette(theme::AppPalette::CardBrush);
    int first = -1, last = -1;
    QColor strongest = background;
    const auto distance = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // The margin of 8 pixels leaves out the border and corners. A pixel counts as ink when its
    // three channel differences from the background add up to 60 or more, and the most distant one
    // is kept as the text colour.
    for (int x = 8; x < image.width() - 8; ++x)
      for (int y = 8; y < image.height() - 8; ++y) {
        const QColor pixel = image.pixelColor(x, y);
        if (distance(pixel, background) < 60) continue;
        if (first < 0) first = x;
        last = x;
        if (distance(pixel, background) > distance(strongest, background)) strongest = pixel;
      }
    QVERIFY(first >= 0);
    QFont placeholder(theme::AppPalette::PlaceholderFontFamily());
    placeholder.setPixelSize(20);
    placeholder.setWeight(QFont::Normal);
    QFont code = input->font();  // the typed code's looks: code font, 24, semibold, spaced
    const int placeholderWidth = QFontMetrics(placeholder).horizontalAdvance("Host code");
    const int codeWidth = QFontMetrics(code).horizontalAdvance("Host code");
    // Guards the next check: if both fonts gave nearly the same width, the measured ink would
    // match either of them and prove nothing.
    QVERIFY2(codeWidth > placeholderWidth + 20, "the fonts do not differ enough to tell");
    // The ink is slightly narrower than the advance width, because letters have blank space at
    // their sides; the 12 pixels allow for that while staying below the gap of 20 required above.
    QVERIFY2(std::abs((last - first) - placeholderWidth) < 12,
             qPrintable(QString("ink %1 wide, placeholder font %2, code font %3")
                            .arg(last - first)
                            .arg(placeholderWidth)
                            .arg(codeWidth)));
    QVERIFY2(distance(strongest, Palette(theme::AppPalette::TextMutedBrush)) < 60, qPrintable(strongest.name()));
  }

  // On touch the call must leave the widget as it was, and a new QWidget has no focus policy. On
  // television the same call adds the ring class and lets the widget take focus by keys and
  // clicks.
  void focusMarking() {
    std::unique_ptr<QWidget> touch(UiKit::MakeTvFocusable(new QWidget));
    QVERIFY(!theme::style::HasClass(touch.get(), "tv-ring"));
    QCOMPARE(touch->focusPolicy(), Qt::NoFocus);
    KitMode::SetTvOverride(true);
    std::unique_ptr<QWidget> tv(UiKit::MakeTvFocusable(new QWidget));
    QVERIFY(theme::style::HasClass(tv.get(), "tv-ring"));
    QCOMPARE(tv->focusPolicy(), Qt::StrongFocus);
    std::unique_ptr<KitTextInput> plain(new KitTextInput);
    TvUiKit::SubmitOnEnter(plain.get(), {});
    QTest::keyClick(plain.get(), Qt::Key_Return);  // no handler: the box keeps the key
    QVERIFY(plain->property("keyboardOnFocus").toBool());
  }

  // The two searches differ in preference. FindFirstFocusable() passes over a text box while an
  // enabled button exists, and falls back to the box once the button is disabled;
  // FindFocusableDescendant() takes the first match in order.
  void focusSearches() {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* input = new KitTextInput;
    auto* button = UiKit::Button(QString("b"), "primary", [] {});
    layout->addWidget(input);
    layout->addWidget(button);
    QCOMPARE(UiKit::FindFirstFocusable(&root), static_cast<QWidget*>(button));
    QCOMPARE(UiKit::FindFocusableDescendant(&root), static_cast<QWidget*>(input));
    button->setEnabled(false);
    QCOMPARE(UiKit::FindFirstFocusable(&root), static_cast<QWidget*>(input));
    QCOMPARE(UiKit::FindFocusableDescendant(&root), static_cast<QWidget*>(input));

    QWidget hiddenRoot;
    auto* hiddenLayout = new QVBoxLayout(&hiddenRoot);
    auto* panel = new QWidget;
    auto* panelLayout = new QVBoxLayout(panel);
    auto* inner = UiKit::Button(QString("b"), "primary", [] {});
    panelLayout->addWidget(inner);
    hiddenLayout->addWidget(panel);
    // Neither root is ever shown, so the children above count as usable although they are not
    // visible on screen. What rules out the inner button here is the explicit hiding of its
    // parent, and only for FindFirstFocusable().
    panel->setVisible(false);
    QCOMPARE(UiKit::FindFirstFocusable(&hiddenRoot), nullptr);
    QCOMPARE(UiKit::FindFocusableDescendant(&hiddenRoot), static_cast<QWidget*>(inner));
  }

  void dpadOnGrid() {
    QWidget window;
    auto* grid = new QGridLayout(&window);
    KitButton* cells[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        cells[r][c] = TvUiKit::ActionButton(QString("%1%2").arg(r).arg(c), [] {});
        grid->addWidget(cells[r][c], r, c);
      }
    // The centre cell is hidden and the top right one disabled. The layout ignores the hidden
    // cell, but its neighbours keep the middle row and column open, so the grid retains its shape.
    cells[1][1]->setVisible(false);
    cells[0][2]->setEnabled(false);
    ShowAndFocus(window, cells[0][0]);
    QVERIFY(FocusNavigation::Move(FocusDirection::Right));
    QCOMPARE(QApplication::focusWidget(), cells[0][1]);
    // The disabled cell on the right is passed over (focusing it would fail silently,
    // so ask the search itself); the nearest enabled one below it is next.
    QWidget* next = FocusNavigation::FindNext(cells[0][1], FocusDirection::Right, &window);
    QVERIFY(next != cells[0][2]);
    QCOMPARE(next, static_cast<QWidget*>(cells[1][2]));
    QVERIFY(FocusNavigation::Move(FocusDirection::Right));
    QCOMPARE(QApplication::focusWidget(), cells[1][2]);
    // Returns to the top middle cell, from which the route goes down to 2,1 past the hidden
    // centre, left to 2,0 and up to 1,0. One more step left finds nothing, so Move() returns
    // false.
    cells[0][1]->setFocus();
    QVERIFY(FocusNavigation::Move(FocusDirection::Down));  // hidden middle is skipped
    QCOMPARE(QApplication::focusWidget(), cells[2][1]);
    QVERIFY(FocusNavigation::Move(FocusDirection::Left));
    QCOMPARE(QApplication::focusWidget(), cells[2][0]);
    QVERIFY(FocusNavigation::Move(FocusDirection::Up));
    QCOMPARE(QApplication::focusWidget(), cells[1][0]);
    QVERIFY(!FocusNavigation::Move(FocusDirection::Left));
    // Confined to an area: from the left column, Right inside column 0's box finds nothing.
    QCOMPARE(FocusNavigation::FindNext(cells[1][0], FocusDirection::Right, cells[1][0]), nullptr);
  }

  void responsiveColumns() {
    QWidget grid;
    auto* layout = new QGridLayout(&grid);
    layout->setColumnStretch(0, 2);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(2, 1);
    auto* first = new QWidget;
    auto* second = new QWidget;
    layout->addWidget(first, 0, 0);
    layout->addWidget(second, 0, 1);
    // Below a width of 760 the second widget moves under the first, otherwise the two stand side
    // by side. The third column has a stretch but no widget, so restoring it is checked too.
    TvUiKit::ResponsiveColumns(&grid, first, second, 760);
    // Returns the cell as a point with the column as x and the row as y, so 0,1 means first
    // column, second row.
    auto place = [&](QWidget* w) {
      int row, column, rs, cs;
      layout->getItemPosition(layout->indexOf(w), &row, &column, &rs, &cs);
      return QPoint(column, row);
    };
    grid.resize(700, 400);
    grid.show();
    // The comparison is retried because the reflow may run from the event loop after the resize
    // instead of during it.
    QTRY_COMPARE(place(second), QPoint(0, 1));
    QCOMPARE(layout->verticalSpacing(), 18);
    grid.resize(800, 400);
    QTRY_COMPARE(place(second), QPoint(1, 0));
    // Stacking may change the column stretches, so the original 2 and 1 have to be back after
    // widening, including the one for the empty third column.
    QCOMPARE(layout->columnStretch(0), 2);
    QCOMPARE(layout->columnStretch(2), 1);
    grid.resize(900, 400);
    // A closure posted now runs after a reflow the resize would have posted.
    bool flushed = false;
    QMetaObject::invokeMethod(
        qApp, [&flushed] { flushed = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(flushed);
    QCOMPARE(place(second), QPoint(1, 0));
    // One pixel below the limit already stacks the widgets, so the edge lies just under 760; the
    // first widget keeps its cell.
    grid.resize(759, 400);
    QTRY_COMPARE(place(second), QPoint(0, 1));
    QCOMPARE(place(first), QPoint(0, 0));
  }

  void emptyStateAndStack() {
    std::unique_ptr<QWidget> empty(TvUiKit::EmptyState("None", "Nothing here", nullptr, EntryCardView::FlagIconPath));
    QCOMPARE(empty->layout()->count(), 3);
    // An empty list still has to give a widget with a layout and the requested spacing, so callers
    // can add to it later.
    std::unique_ptr<QWidget> stack(TvUiKit::Stack(12, {}));
    QCOMPARE(stack->layout()->count(), 0);
    QCOMPARE(stack->layout()->spacing(), 12);
  }

  // Grouping applies to exactly nine digits, split into threes. Eight or ten characters, or nine
  // with a letter among them, come back unchanged.
  void formatting_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("grouped");
    QTest::newRow("nine digits") << "123456789"
                                 << "123 456 789";
    QTest::newRow("leading zero") << "012345678"
                                  << "012 345 678";
    QTest::newRow("eight") << "12345678"
                           << "12345678";
    QTest::newRow("ten") << "1234567890"
                         << "1234567890";
    QTest::newRow("letter") << "12345678a"
                            << "12345678a";
    // These digits take two bytes each in UTF-8 but one unit each in a QString, so the length is
    // nine and the cuts fall after the third and sixth digit.
    QTest::newRow("arabic-indic digits count") << QString::fromUtf8("١٢٣٤٥٦٧٨٩") << QString::fromUtf8("١٢٣ ٤٥٦ ٧٨٩");
  }
  void formatting() {
    QFETCH(QString, input);
    QFETCH(QString, grouped);
    QCOMPARE(UiKit::FormatGroupedCode(input), grouped);
  }

  // Covers the edge cases of names: null, empty, blank, one word, several words and too long. A
  // blank name counts as none, so the greeting stands alone and the account label falls back to
  // the mail address.
  void namesAndGreetings() {
    QCOMPARE(UiKit::Initials(QString()), QString("?"));
    QCOMPARE(UiKit::Initials(""), QString("?"));
    QCOMPARE(UiKit::Initials("mara"), QString("M"));
    QCOMPARE(UiKit::Initials("mara ann lindqvist"), QString("MA"));
    QCOMPARE(TvUiKit::FirstName(AccountProfileView{"   ", "a@b.c"}), std::nullopt);
    QCOMPARE(TvUiKit::Greeting(AccountProfileView{"   ", "a@b.c"}, 10), TvUiKit::DaySalutation);
    QCOMPARE(TvUiKit::FirstName(AccountProfileView{QString(30, 'x'), ""}), std::optional<QString>(QString(24, 'x')));
    // The hours 4, 5, 17 and 18 sit on both sides of the two changes: the day greeting holds from
    // 5 through 17, the evening one before and after.
    QCOMPARE(TvUiKit::Greeting(std::nullopt, 4), TvUiKit::EveningSalutation);
    QCOMPARE(TvUiKit::Greeting(std::nullopt, 5), TvUiKit::DaySalutation);
    QCOMPARE(TvUiKit::Greeting(std::nullopt, 17), TvUiKit::DaySalutation);
    QCOMPARE(TvUiKit::Greeting(AccountProfileView{" Mara Lind ", ""}, 18), TvUiKit::EveningSalutation + " Mara");
    QCOMPARE(TvUiKit::AccountLabel(AccountProfileView{" ", "a@b.c"}), QString("a@b.c"));
    // User, port and path are dropped, leaving the bare host. Text that is not an absolute address
    // is returned whole.
    QCOMPARE(UiKit::UriHostOrSelf("https://user@connect.example.net:8443/api/v1"), QString("connect.example.net"));
    QCOMPARE(UiKit::UriHostOrSelf("relative/path"), QString("relative/path"));
    QCOMPARE(UiKit::UriHostOrSelf("file:///srv/brennix"), QString(""));  // absolute, empty host
    // A surrogate pair at the cut is not split.
    QString emoji = QString(23, 'x') + QString::fromUtf8("😀");
    // The text has 25 UTF-16 units, and a cut at 24 would keep half of the pair in units 24 and
    // 25. The half is dropped too, which leaves 23.
    QCOMPARE(TvUiKit::FirstName(AccountProfileView{emoji, ""})->size(), 23);
  }

  // Card colours derive from a hash of the text, so these values pin down the hash, the hue and
  // the conversion. A change to any of them would give existing cards other colours.
  void cardColours() {
    QCOMPARE(EntryCardView::Fnv1a(""), 0x811C9DC5u);
    // Hashing nothing leaves the start value 0x811C9DC5, which is 2166136261; its remainder modulo
    // 360 is 61.
    QCOMPARE(EntryCardView::HueFromName(""), 61.0);
    QCOMPARE(EntryCardView::Fnv1a("a"), 0xE40C292Cu);
    QCOMPARE(EntryCardView::Fnv1a("foobar"), 0xBF9CF968u);
    QCOMPARE(EntryCardView::HueFromName("foobar"), double(0xBF9CF968u % 360u));
    QCOMPARE(EntryCardView::HslToRgb(0, 1, 0.5), QColor(255, 0, 0));
    QCOMPARE(EntryCardView::HslToRgb(120, 1, 0.5), QColor(0, 255, 0));
    QCOMPARE(EntryCardView::HslToRgb(240, 1, 0.5), QColor(0, 0, 255));
    // Without saturation the hue has no effect and the result is grey. Half of 255 is 127.5, and
    // the expected 127 shows that the fraction is cut off, not rounded up.
    QCOMPARE(EntryCardView::HslToRgb(200, 0, 0.5), QColor(127, 127, 127));
    auto a = EntryCardView::GradientFor("418205736").stops();
    auto b = EntryCardView::GradientFor("418205736").stops();
    QCOMPARE(a, b);
  }

  void entryCards() {
    HomeEntry full{"418205736", "Studio", true, true, true, true, true, false};
    auto card = EntryCardView::Build(full, false);
    // The card's accessors hand out the widgets, and deleting the button at the end of the test
    // takes its child widgets with it.
    std::unique_ptr<QWidget> owner(card.Button());
    QCOMPARE(card.Button()->Tag(), QString("418205736"));
    QVERIFY(theme::style::HasClass(card.Button(), "card-button"));
    auto* row = card.Button()->findChild<QWidget*>("badgeRow");
    QVERIFY(row);
    QCOMPARE(row->layout()->count(), 2);
    QCOMPARE(row->layout()->itemAt(0)->widget()->objectName(), QString("secretIcon"));
    QCOMPARE(row->layout()->itemAt(1)->widget()->objectName(), QString("flagIcon"));
    // The card is never shown, so isVisible() would be false in any case; isHidden() tells whether
    // the dot itself was hidden explicitly.
    QVERIFY(!card.Dot()->isHidden());
    QCOMPARE(*card.Dot()->Background(), UiKit::Brush(theme::AppPalette::SuccessLightBrush));
    // The dot has three states: false dims it to an opacity of 0.6, and no value at all hides it.
    card.SetDotState(false);
    QCOMPARE(card.Dot()->Opacity(), 0.6);
    card.SetDotState(std::nullopt);
    QVERIFY(card.Dot()->isHidden());

    HomeEntry bare{"052917384", "Host 052917384", false, false, false, std::nullopt, false, false};
    auto tv = EntryCardView::Build(bare, true);
    std::unique_ptr<QWidget> tvOwner(tv.Button());
    // A card without badges gets no badge row at all, not an empty one.
    QVERIFY(!tv.Button()->findChild<QWidget*>("badgeRow"));
    auto* code = tv.Button()->findChild<KitLabel*>("codeLine");
    // Without a name of its own the card puts a fixed line where the code would stand, and that
    // line must not be styled as a code. The grouped code remains available in the tool tip.
    QCOMPARE(code->text(), EntryCardView::NoNameLine);
    QVERIFY(!theme::style::HasClass(code, "code"));
    QVERIFY(tv.Button()->toolTip().contains("052 917 384"));
    QVERIFY(theme::style::HasClass(tv.Button(), "tv"));
    QVERIFY(tv.Dot()->isHidden());
  }

  // The favourite star is seen on every header colour: its fill or its edge stands
  // out from the header around it.
  void favouriteStarStandsOutOnEveryHeader_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("tv");
    // Hue ranges in degrees, including the lower bound and excluding the upper one, so a hue of 40
    // belongs to amber and not to orange.
    const std::vector<std::pair<const char*, std::pair<int, int>>> hues = {
        {"orange", {25, 40}}, {"amber", {40, 50}}, {"yellow", {50, 65}}, {"green", {110, 130}}, {"blue", {210, 230}}};
    for (const auto& [name, range] : hues) {
      // Looks for a nine-digit code whose hash gives a hue in the range, so the card takes its
      // colour in the usual way. The loop has no upper limit and relies on the range being
      // reachable: the narrowest covers 10 of 360 degrees, about one code in 36.
      for (qint64 n = 100000000;; ++n) {
        const QString code = QString::number(n);
        const double hue = EntryCardView::HueFromName(code);
        if (hue >= range.first && hue < range.second) {
          QTest::addRow("%s, touch", name) << code << false;
          QTest::addRow("%s, television", name) << code << true;
          break;
        }
      }
    }
  }
  void favouriteStarStandsOutOnEveryHeader() {
    QFETCH(QString, code);
    QFETCH(bool, tv);
    auto card = EntryCardView::Build(HomeEntry{code, "Studio", true, true, false, std::nullopt, true, false}, tv);
    std::unique_ptr<QWidget> owner(card.Button());
    card.Button()->resize(tv ? 220 : 180, 160);
    card.Button()->show();
    QApplication::processEvents();
    auto* flag = card.Button()->findChild<PathIcon*>("flagIcon");
    QVERIFY(flag);
    const QImage image = card.Button()->grab().toImage();
    const QRect area(flag->mapTo(card.Button(), QPoint(0, 0)), flag->size());
    // The header is a gradient, so its colour is sampled close to the star, 3 pixels to its left
    // at half height, and not at a fixed place on the card.
    const QColor header = image.pixelColor(area.left() - 3, area.center().y());
    // Starts at 1, the lowest possible contrast. A single pixel of the icon that reaches 3:1 is
    // enough, so either the fill or the edge can satisfy the check.
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, Contrast(image.pixelColor(x, y), header));
    }
    QVERIFY2(best >= 3.0,
             qPrintable(QStringLiteral("header %1: the star stands out %2:1").arg(header.name()).arg(best)));
  }

  void releaseNotes() {
    std::unique_ptr<QWidget> empty(ReleaseNotesView::Build({}, "1.2", [] {}));
    // With an empty version the layout below has one item fewer, so the version accounts for
    // exactly one of these three.
    QCOMPARE(empty->layout()->count(), 3);
    std::unique_ptr<QWidget> noVersion(ReleaseNotesView::Build({}, "", [] {}));
    QCOMPARE(noVersion->layout()->count(), 2);
    KitMode::SetTvOverride(true);
    int closed = 0;
    std::unique_ptr<QWidget> tv(ReleaseNotesView::Build({{"1.0", "1.0", {{"note", std::nullopt}}}, {"0.9", "0.9", {}}},
                                                        "1.0", [&closed] { ++closed; }));
    // The close button has to be the last item of the layout; the cast gives null if something
    // else is placed after it.
    auto* close = qobject_cast<KitButton*>(tv->layout()->itemAt(tv->layout()->count() - 1)->widget());
    QCOMPARE(theme::style::Classes(close), (QStringList{"btn", "tv", "tv-action", "primary"}));
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(closed, 1);
    // One badge per note, in the accent colours without a tag, muted with one.
    std::unique_ptr<QWidget> tagged(
        ReleaseNotesView::Build({{"1.1", "1.1", {{"plain", std::nullopt}, {"mended", QString("fix")}}}}, "1.1", [] {}));
    std::vector<KitBorder*> badges;
    for (auto* border : tagged->findChildren<KitBorder*>())
      if (theme::style::HasClass(border, "badge")) badges.push_back(border);
    // Stops the test before the badges are indexed below. Their order follows the notes: first the
    // one without a tag, then the one tagged as a fix.
    QCOMPARE(badges.size(), std::size_t(2));
    const auto badgeText = [](KitBorder* badge) { return badge->findChild<KitLabel*>()->text(); };
    QCOMPARE(badgeText(badges[0]), ReleaseNotesView::FormatTag(std::nullopt));
    QCOMPARE(*badges[0]->Background(), UiKit::Brush(theme::AppPalette::AccentMutedBrush));
    QCOMPARE(badgeText(badges[1]), ReleaseNotesView::FormatTag(QString("fix")));
    QCOMPARE(*badges[1]->Background(), UiKit::Brush(theme::AppPalette::SurfaceRaisedBrush));
    // The shared minimum width keeps the note texts aligned, whatever the length of the tag.
    for (auto* badge : badges) QCOMPARE(badge->minimumWidth(), 76);
  }
};

}  // namespace brennix::app::shell

// Generates main() with a QApplication, which the widgets and the theme need. The generated moc
// code is included after it because the Q_OBJECT class is declared in this source and not in a
// header.
QTEST_MAIN(brennix::app::shell::KitTests)
#include "KitTests.moc"
