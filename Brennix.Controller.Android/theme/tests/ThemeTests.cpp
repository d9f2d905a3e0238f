/*
 * Tests the theme against a running QApplication at three levels: palette and generated sheet as
 * data, rules resolved for single buttons, and pixels of rendered windows. The theme is applied
 * once before the first test, and the later ones build on that shared application state. Tests
 * that depend on focus show and activate a window, then wait until the button has focus. The last
 * test overwrites the application's look and puts the theme back when it ends.
 */
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/StyleClasses.h"
#include "brennix/app/theme/StyleRules.h"
#include "brennix/app/theme/Theme.h"

namespace brennix::app::theme {

namespace {

QPushButton* MakeButton(QWidget* parent, const QStringList& classes) {
  auto* button = new QPushButton(QStringLiteral("Go"), parent);
  style::SetType(button, QStringLiteral("Button"));
  style::AddClasses(button, classes);
  return button;
}

// The key must name a colour: dereferencing an empty optional is undefined, and there is no
// fallback colour here.
QColor Palette(const QString& key) { return *AppPalette::Color(key); }

}  // namespace

class ThemeTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { ApplyTheme(*qApp); }

  void paletteTranslucency() {
    // Counts the solid colours whose alpha is below 0xFF. The two expected are the ones checked by
    // name below: 0xB3 is 179 of 255, about 70 %, and 0x1F is 31, about 12 %.
    int translucent = 0;
    for (const auto& resource : AppPalette::Resources()) {
      if (resource.kind == AppPalette::Kind::Solid && qAlpha(resource.argb) != 0xFF) ++translucent;
    }
    QCOMPARE(AppPalette::Resources().size(), size_t(27));
    QCOMPARE(translucent, 2);
    QCOMPARE(Palette(AppPalette::OverlayScrimBrush).alpha(), 0xB3);
    QCOMPARE(Palette(AppPalette::OnlineTintBrush).alpha(), 0x1F);
    auto stops = AppPalette::BackdropGradient().stops();
    QCOMPARE(stops.size(), 2);
    QCOMPARE(stops[0].second.alpha(), 0x59);
    QCOMPARE(stops[1].second.alpha(), 0);
    // rgb() reports full alpha whatever the colour's own is, so this compares red, green and blue
    // alone.
    QCOMPARE(stops[0].second.rgb(), stops[1].second.rgb());
    QVERIFY(AppPalette::Brush(AppPalette::BackdropBrush).has_value());
    QVERIFY(!AppPalette::Brush(AppPalette::CodeFont).has_value());
    QCOMPARE(StyleRules::All().size(), size_t(103));
  }

  // Qt orders by specificity first: the generated sheet must never let an earlier
  // rule out-rank a later one.
  void generatedSpecificityNeverFalls() {
    const QString sheet = StyleRules::StyleSheet();
    // Relies on the sheet's layout: a comment with a number before each block, then the selector
    // list up to the brace. The number is captured to name the block in a failure message.
    static const QRegularExpression block(QStringLiteral(R"(/\* (\d+) \*/ ([^{]+)\{)"));
    int floor = 0, blocks = 0;
    auto it = block.globalMatch(sheet);
    while (it.hasNext()) {
      auto match = it.next();
      int lowest = INT_MAX;
      for (const auto& selector : match.captured(2).split(u','))
        lowest = std::min(lowest, StyleRules::QtSpecificity(selector.trimmed()));
      QVERIFY2(lowest >= floor, qPrintable(match.captured(1)));
      floor = std::max(floor, lowest);
      ++blocks;
    }
    // If the pattern stopped matching, the loop would check nothing and pass; the minimum count
    // rules that out.
    QVERIFY(blocks > 90);
  }

  // Each row gives a button's classes, whether it has focus, one property and the value expected
  // to win. Colours are compared as palette keys such as ErrorBrush, not as resolved colours.
  void cascades_data() {
    QTest::addColumn<QStringList>("classes");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected");
    QTest::newRow("circle danger keeps error text") << QStringList{"btn", "circle", "danger"} << false << "Foreground"
                                                    << "ErrorBrush";
    QTest::newRow("tv-action danger keeps error text")
        << QStringList{"btn", "tv", "tv-action", "danger"} << false << "Foreground"
        << "ErrorBrush";
    QTest::newRow("focused tv-action keeps rest transform")
        << QStringList{"btn", "tv", "tv-action"} << true << "RenderTransform"
        << "RestTransform";
    QTest::newRow("focused tv-action white border")
        << QStringList{"btn", "tv", "tv-action"} << true << "BorderThickness"
        << "3";
    QTest::newRow("focused tv-choice scales") << QStringList{"btn", "tv", "tv-choice"} << true << "RenderTransform"
                                              << "FocusTransformA";
    QTest::newRow("focused card scales more") << QStringList{"btn", "tv", "tv-card-button"} << true << "RenderTransform"
                                              << "FocusTransformB";
    QTest::newRow("focused card raised") << QStringList{"btn", "tv", "tv-card-button"} << true << "ZIndex"
                                         << "1";
    QTest::newRow("focused card shadow") << QStringList{"btn", "tv", "tv-card-button"} << true
                                         << "ContentPart.BoxShadow"
                                         << "CardFocusShadow";
    QTest::newRow("primary overrides btn") << QStringList{"btn", "primary"} << false << "Background"
                                           << "AccentBrush";
    QTest::newRow("tv-ring focus border") << QStringList{"btn", "secondary", "tv-ring"} << true << "BorderBrush"
                                          << "WhiteBrush";
    // This row and the next differ in focus alone: the active accent border must give way to white
    // once the row is focused.
    QTest::newRow("active tv-row accent border")
        << QStringList{"btn", "tv", "tv-row", "active"} << false << "BorderBrush"
        << "AccentBrush";
    QTest::newRow("focused active tv-row white border")
        << QStringList{"btn", "tv", "tv-row", "active"} << true << "BorderBrush"
        << "WhiteBrush";
  }
  void cascades() {
    QFETCH(QStringList, classes);
    QFETCH(bool, focused);
    QFETCH(QString, property);
    QFETCH(QString, expected);
    QWidget window;
    auto* button = MakeButton(&window, classes);
    window.show();
    if (focused) {
      window.activateWindow();
      button->setFocus();
      // The window system grants focus asynchronously, so the check is repeated until it holds or
      // times out.
      QTRY_VERIFY(button->hasFocus());
    }
    QCOMPARE(StyleRules::Resolve(button)[property], expected);
  }

  void pressedAndDisabledOpacity() {
    QWidget window;
    auto* plain = MakeButton(&window, {"btn", "secondary"});
    auto* card = MakeButton(&window, {"btn", "card-button"});
    // setDown sets the pressed state without a mouse event, so the rules are asked directly and no
    // window has to be shown.
    plain->setDown(true);
    card->setDown(true);
    QCOMPARE(StyleRules::Resolve(plain)["Opacity"], QString("0.65"));
    QCOMPARE(StyleRules::Resolve(card)["Opacity"], QString("0.8"));
    // Released before it is disabled, so that 0.45 stands for the disabled state alone.
    plain->setDown(false);
    plain->setEnabled(false);
    QCOMPARE(StyleRules::Resolve(plain)["Opacity"], QString("0.45"));
  }

  void gamepadMarkerLightsTouchFocus() {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* button = MakeButton(&root, {"btn", "primary"});
    layout->addWidget(button);
    root.show();
    root.activateWindow();
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    // With focus alone there is no shadow. The class added next goes on the root and not on the
    // button, which shows that the rule looks at ancestors.
    QVERIFY(!StyleRules::Resolve(button).count("ContentPart.BoxShadow"));
    style::AddClass(&root, "gamepad");
    QCOMPARE(StyleRules::Resolve(button)["ContentPart.BoxShadow"], QString("ControllerFocusShadow"));
    // The direct call does its work at once, while the filter's call would wait for the event
    // loop. The resolved shadow makes it create the effect checked next.
    ApplyCodeLooks(button);
    QVERIFY(button->graphicsEffect() != nullptr);
  }

  void pixelProbes() {
    QWidget window;
    window.setFixedSize(300, 200);
    auto* card = new QFrame(&window);
    style::SetType(card, "Border");
    style::AddClass(card, "card");
    card->setGeometry(10, 10, 120, 80);
    auto* circle = MakeButton(&window, {"btn", "circle", "danger"});
    // Without text the centre pixel shows the background and not part of a letter.
    circle->setText(QString());
    circle->move(150, 10);
    auto* action = MakeButton(&window, {"btn", "tv", "tv-action"});
    action->setGeometry(150, 100, 120, 50);
    window.show();
    window.activateWindow();
    action->setFocus();
    QTRY_VERIFY(action->hasFocus());
    QImage image = window.grab().toImage();
    QCOMPARE(QColor(image.pixel(70, 50)), Palette(AppPalette::SurfaceBrush));
    QCOMPARE(QColor(image.pixel(circle->geometry().center())), Palette(AppPalette::ErrorMutedBrush));
    // One pixel in from the left edge at mid-height lies within the focused border, which is 3
    // wide, and away from the corners.
    QCOMPARE(QColor(image.pixel(action->x() + 1, action->geometry().center().y())), QColor(Qt::white));
    // The circle was moved but never given a size, so its width comes from the theme.
    QCOMPARE(circle->width(), 42);
  }

  // Two "on" rows one above the other (the session's toggle rows): the focused
  // one is told apart by its white border, the other keeps the accent border.
  void focusedActiveRowStandsOut() {
    QWidget window;
    window.setFixedSize(300, 160);
    auto* first = MakeButton(&window, {"btn", "tv", "tv-row", "active"});
    auto* second = MakeButton(&window, {"btn", "tv", "tv-row", "active"});
    first->setGeometry(10, 10, 280, 60);
    second->setGeometry(10, 80, 280, 60);
    window.show();
    window.activateWindow();
    second->setFocus();
    QTRY_VERIFY(second->hasFocus());
    const QImage image = window.grab().toImage();
    // Reads the leftmost column at mid-height, where rounded corners cannot interfere.
    auto leftBorder = [&](QWidget* row) { return QColor(image.pixel(row->x(), row->geometry().center().y())); };
    QCOMPARE(leftBorder(first), Palette(AppPalette::AccentBrush));
    QCOMPARE(leftBorder(second), QColor(Qt::white));
    // A picture is saved only when the variable names a directory; the checks do not depend on it.
    if (const QString dir = qEnvironmentVariable("BRENNIX_THEME_SHOTS"); !dir.isEmpty())
      image.save(dir + QStringLiteral("/active-rows.png"));
  }

  // A tool that populates the application itself gets nothing of the theme.
  void populateOverrideInstallsNothingElse() {
    QApplication& app = *qApp;
    app.setStyleSheet(QStringLiteral("/* the tool's */"));
    QFont font(QStringLiteral("Monospace"));
    font.setPixelSize(9);
    app.setFont(font);
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, Qt::red);
    app.setPalette(palette);
    QList<QApplication*> populated;
    SetPopulateOverride([&](QApplication& target) { populated << &target; });
    // A failing QCOMPARE returns early, so the clean-up sits in a guard that runs on each way out.
    // The override must be cleared first, or ApplyTheme would call it again instead of restoring
    // the theme. It also refers to the local list, which the guard, declared later, still finds
    // alive.
    const auto restore = qScopeGuard([&] {
      SetPopulateOverride(nullptr);
      ApplyTheme(app);
    });
    ApplyTheme(app);
    // Equality with a list of one proves that the override ran exactly once and received this
    // application.
    QCOMPARE(populated, QList<QApplication*>{&app});
    QVERIFY(IsThemeApplied());
    QCOMPARE(app.styleSheet(), QString("/* the tool's */"));
    QCOMPARE(app.font().pixelSize(), 9);
    QCOMPARE(app.palette().color(QPalette::Window), QColor(Qt::red));
  }
};

}  // namespace brennix::app::theme

QTEST_MAIN(brennix::app::theme::ThemeTests)
#include "ThemeTests.moc"
