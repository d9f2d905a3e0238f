// How the pages look where it can be checked in code, in both layouts: sheets that
// grow with their error line, whole empty-state texts, the sign-out confirmation,
// and the television account and settings pages laid out from the top.
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "PageFixture.h"
#include "brennix/app/pages/AccountPage.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/pages/HomeTouchLayout.h"
#include "brennix/app/pages/SettingsPage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/Theme.h"

using namespace brennix;
namespace brennix::app::pages {
using namespace brennix::app::pages::testing;

namespace {

// The corner is mapped through the parent chain, so `ancestor` must be a real ancestor of
// `widget`. QRect counts pixels inclusively: a widget at x 10 that is 100 wide has right() 109,
// which is why the checks below compare right() with a width and bottom() with a top.
QRect RectIn(QWidget* widget, QWidget* ancestor) {
  return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// Climbs from the parent upwards and returns the nearest scroll area, so a scroll area passed in
// is never its own answer. A null widget, or one outside any scroll area, gives null, which
// callers must check.
shell::KitScrollArea* ScrollAround(QWidget* widget) {
  for (QWidget* up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
    if (auto* scroll = qobject_cast<shell::KitScrollArea*>(up)) return scroll;
  }
  return nullptr;
}

// Finds an error line by its style class, because the two layouts use different ones. A hidden or
// empty label does not count, so null means that no error is shown yet and the call can be polled.
shell::KitLabel* VisibleError(QWidget* root) {
  for (auto* label : root->findChildren<shell::KitLabel*>()) {
    const QStringList classes = label->property("classes").toStringList();
    if (label->isVisible() && !label->text().isEmpty() && (classes.contains("error") || classes.contains("tv-error")))
      return label;
  }
  return nullptr;
}

// How many pixels of `area` in the widget's picture are (nearly) `color`.
int PixelsOf(QWidget* widget, const QRect& area, const QColor& color) {
  // The picture is taken of the whole widget with its children, so `area` is in the widget's own
  // coordinates and must lie inside it.
  const QImage image = widget->grab().toImage();
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // The three channel differences are added up, which lets softened edges count: a pixel off
      // by 7 in each channel totals 21 and counts, one off by 8 in each totals 24 and does not.
      if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
              std::abs(pixel.blue() - color.blue()) <
          24)
        ++count;
    }
  }
  return count;
}

// Matches the whole text exactly and ignores visibility, so callers check separately that the
// label is shown. An empty `text` would match any empty label.
shell::KitLabel* LabelWithText(QWidget* root, const QString& text) {
  for (auto* label : root->findChildren<shell::KitLabel*>()) {
    if (label->text() == text) return label;
  }
  return nullptr;
}

}  // namespace

// Qt Test runs each private slot as a test, once per row of its `_data` slot, with init() before
// and cleanup() after every run. The fixture is shared by all of them, so each test signs in if it
// needs to, then makes its own shell, and must leave nothing behind that cleanup() does not undo.
class PageLooksTests : public QObject {
  Q_OBJECT
  PageFixture f_;

  // Looks up the overlay's outer frame by object name, which differs per layout. A shell must
  // exist, and `tv` must match the one it was made with. It stays outside the slots section so
  // that Qt Test does not run it as a test.
  QWidget* OverlayFrame(bool tv) const { return f_.Shell()->findChild<QWidget*>(tv ? "overlayCard" : "overlaySheet"); }

 private slots:
  // Runs once before all tests. If the server does not start, the failed check here keeps Qt Test
  // from running any of them.
  void initTestCase() {
    theme::ApplyTheme(*qApp);  // the looks under test are the theme's
    PageFixture::PrepareProcess();
    QVERIFY(f_.StartServer());
  }
  void init() { f_.ResetData(); }
  // Runs after failed tests too. The gamepad flag and the television override are static state
  // that outlives the shell, so without the reset one test's input mode would leak into the next.
  void cleanup() {
    f_.DropShell();
    shell::InputMode::SetGamepadActive(false);
    shell::KitMode::SetTvOverride(std::nullopt);
  }

  // The connect prompt and the address sheet grow when their error line appears:
  // the button under it stays whole on a screen with room to spare.
  void sheetsGrowWithTheirErrorLine_data() {
    // The rows cover both overlays in both layouts. Values are streamed in column order, and each
    // QFETCH must repeat the column's name and type.
    QTest::addColumn<bool>("tv");
    QTest::addColumn<bool>("address");
    QTest::newRow("touch prompt") << false << false;
    QTest::newRow("touch address") << false << true;
    QTest::newRow("television prompt") << true << false;
    QTest::newRow("television address") << true << true;
  }
  void sheetsGrowWithTheirErrorLine() {
    QFETCH(bool, tv);
    QFETCH(bool, address);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    QVERIFY(home);
    address ? home->ConnectFlow().ShowAddressOverlay() : home->ConnectFlow().ShowConnectPrompt(HostCode, std::nullopt);
    QWidget* content = f_.Shell()->OverlayContent();
    QWidget* frame = OverlayFrame(tv);
    QVERIFY(content && frame);
    // The starting height is read only once the frame has reached its natural size. Measured
    // earlier, ordinary layout growth could pass for growth caused by the error line.
    QTRY_VERIFY(frame->isVisible() && frame->height() >= frame->sizeHint().height());
    const int before = frame->height();
    // Only the address sheet is given a bad text; the prompt is submitted as it opened.
    if (address) content->findChild<shell::KitTextInput*>()->setText(QStringLiteral("not an address!"));
    // Takes the last button found in the content as the one that submits, so a button added after
    // it would change what this test clicks.
    shell::KitButton* submit = content->findChildren<shell::KitButton*>().last();
    submit->click();
    shell::KitLabel* error = nullptr;
    // The assignment inside the condition keeps the label found by the last poll for the checks
    // below.
    QTRY_VERIFY((error = VisibleError(content)) != nullptr);
    // The frame must gain at least the error line's own height: from 300 with a 20 pixel line, 320
    // or more passes. Spacing around the line may add to that.
    QTRY_VERIFY2(
        frame->height() >= before + error->height(),
        qPrintable(QStringLiteral("%1 -> %2 (error line %3)").arg(before).arg(frame->height()).arg(error->height())));
    shell::KitScrollArea* scroll = ScrollAround(content);
    QVERIFY(scroll);
    // The button must lie wholly inside the visible part, and a scroll maximum of 0 shows that
    // nothing had to be scrolled to get it there.
    QTRY_VERIFY(scroll->viewport()->rect().contains(RectIn(submit, scroll->viewport())));
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
  }

  // The empty state's message shows every line and its title sits below the badge.
  void emptyStateIsWhole_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  void emptyStateIsWhole() {
    QFETCH(bool, tv);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    home->SetSelectedFilter(EntryFilter::Directory);
    // The cards are rebuilt only after the directory has a result and no refresh is running, so
    // the state checked below comes from settled data.
    QTRY_VERIFY(home->Directory().HostsByCode().has_value() && !home->Directory().IsDirectoryRefreshBusy());
    home->RebuildEntryCards();
    QWidget* state = home->Layout().EntriesContent();
    // The expected texts are read from the state's own properties, so the test does not repeat the
    // wording. The message must not be empty, or the label search could match an unrelated blank
    // label.
    QVERIFY(state && !state->property("emptyMessage").toString().isEmpty());
    shell::KitLabel* message = LabelWithText(state, state->property("emptyMessage").toString());
    shell::KitLabel* title = LabelWithText(state, state->property("emptyTitle").toString());
    auto* badge = state->findChild<shell::KitBorder*>();
    QVERIFY(message && title && badge);
    QTRY_VERIFY(message->isVisible() && message->width() > 0);
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();  // the layout requests it posted
    // A wrapped label needs a height that depends on its width. If three lines need 60 pixels at
    // this width, a label 40 tall would cut the last one.
    QVERIFY2(message->height() >= message->heightForWidth(message->width()),
             qPrintable(QStringLiteral("%1 < %2 at width %3")
                            .arg(message->height())
                            .arg(message->heightForWidth(message->width()))
                            .arg(message->width())));
    QVERIFY(RectIn(title, state).top() >= RectIn(badge, state).bottom());
    QVERIFY(RectIn(message, state).top() >= RectIn(title, state).bottom());
    // Packed at the top, not spread over the page.
    QVERIFY2(title->height() <= title->sizeHint().height() + 1 &&
                 message->height() <= message->heightForWidth(message->width()) + 1,
             qPrintable(QStringLiteral("title %1 tall for %2, message %3 for %4")
                            .arg(title->height())
                            .arg(title->sizeHint().height())
                            .arg(message->height())
                            .arg(message->heightForWidth(message->width()))));
  }

  // The sign-out confirmation starts on cancel wherever the overlay takes the
  // focus (television, or a controller on touch); on television it fits its card.
  void signOutConfirmationStartsOnCancel_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch with a controller") << false;
    QTest::newRow("television") << true;
  }
  void signOutConfirmationStartsOnCancel() {
    QFETCH(bool, tv);
    // Signing in comes before MakeShell, so the shell is built with the account already there.
    QVERIFY(f_.SignIn());
    // On touch the controller is what makes the overlay take the focus; on television it is left
    // off, so the layout alone must do it.
    shell::InputMode::SetGamepadActive(!tv);
    f_.MakeShell(tv);
    f_.Shell()->ShowScreen(1);
    auto* page = qobject_cast<AccountPage*>(f_.Shell()->Account());
    QVERIFY(page);
    page->ShowSignOutConfirm();
    QWidget* content = f_.Shell()->OverlayContent();
    // Only the property's presence is tested, which tells this confirmation from any other overlay
    // content.
    QVERIFY(content && content->property("signOutConfirm").isValid());
    auto* cancel = content->findChild<shell::KitButton*>(QStringLiteral("cancelSignOut"));
    QVERIFY(cancel);
    // Focus is polled first, then checked again after pending events have run, so that focus which
    // a queued event moves away from cancel fails the test.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(cancel));
    QApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(cancel));
    if (!tv) return;
    shell::KitScrollArea* scroll = ScrollAround(content);
    QVERIFY(scroll);
    for (QWidget* child : content->findChildren<QWidget*>()) {
      // Only visible direct children are measured.
      if (!child->isVisible() || child->parentWidget() != content) continue;
      const QRect shown = RectIn(child, scroll->viewport());
      QVERIFY2(shown.right() <= scroll->viewport()->width(), qPrintable(QStringLiteral("%1 ends at %2 of %3")
                                                                            .arg(child->metaObject()->className())
                                                                            .arg(shown.right())
                                                                            .arg(scroll->viewport()->width())));
    }
  }

  // The television account page: the actions start level with the profile card,
  // not at the bottom of an empty page.
  void tvAccountActionsStartBesideTheProfile() {
    QVERIFY(f_.SignIn());
    f_.MakeShell(true);
    f_.Shell()->ShowScreen(1);
    auto* page = qobject_cast<AccountPage*>(f_.Shell()->Account());
    QVERIFY(page);
    // The first border found in the side panel is taken as the profile card.
    QWidget* profile = page->SidePanel()->findChild<shell::KitBorder*>();
    QVERIFY(profile);
    QTRY_VERIFY(page->ActionPanel()->isVisible() && page->ActionPanel()->height() > 0);
    // The two widgets have different parents, so both tops are mapped to the page before
    // comparing. Tops at 100 and 102 pass, 100 and 103 fail.
    QTRY_VERIFY2(std::abs(RectIn(page->ActionPanel(), page).top() - RectIn(profile, page).top()) <= 2,
                 qPrintable(QStringLiteral("actions at %1, profile at %2")
                                .arg(RectIn(page->ActionPanel(), page).top())
                                .arg(RectIn(profile, page).top())));
  }

  // The television settings page: both columns start at the top, their captions
  // level, each column as tall as its content (not stretched over the page).
  void tvSettingsColumnsStartTogether() {
    f_.MakeShell(true);
    f_.Shell()->ShowScreen(2);
    auto* page = qobject_cast<SettingsPage*>(f_.Shell()->Settings());
    QVERIFY(page);
    QList<shell::KitLabel*> captions;
    // Captions are collected only after the page is visible, since the filter below would drop
    // every label of a hidden page.
    QTRY_VERIFY(page->isVisible());
    for (auto* label : page->findChildren<shell::KitLabel*>()) {
      if (label->isVisible() && label->property("classes").toStringList().contains("tv-caption"))
        captions.append(label);
    }
    // Without two captions the loop would compare the first with itself and prove nothing.
    QVERIFY(captions.size() >= 2);
    for (shell::KitLabel* caption : captions) {
      QTRY_COMPARE(RectIn(caption, page).top(), RectIn(captions.front(), page).top());
      QWidget* column = caption->parentWidget();
      // A column with wrapping content has its natural height only for a given width; the size
      // hint serves for the others. One pixel of slack is allowed: for a natural 400, 401 passes
      // and 402 fails.
      const int natural =
          column->hasHeightForWidth() ? column->heightForWidth(column->width()) : column->sizeHint().height();
      QVERIFY2(column->height() <= natural + 1,
               qPrintable(QStringLiteral("column %1 tall for %2").arg(column->height()).arg(natural)));
    }
  }

  // The touch settings page is no wider than the phone: nothing is cut on the right.
  void touchSettingsFitsThePhone() {
    f_.MakeShell(false);
    f_.Shell()->ShowScreen(2);
    auto* page = qobject_cast<SettingsPage*>(f_.Shell()->Settings());
    QVERIFY(page);
    auto* scroll = page->findChild<shell::KitScrollArea*>();
    QVERIFY(scroll && scroll->widget());
    QTRY_VERIFY(scroll->isVisible() && scroll->viewport()->width() > 0);
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    // Content wider than the viewport would run past its right edge.
    QVERIFY2(
        scroll->widget()->width() <= scroll->viewport()->width(),
        qPrintable(
            QStringLiteral("content %1 wide in %2").arg(scroll->widget()->width()).arg(scroll->viewport()->width())));
  }

  // Long names are trimmed with an ellipsis: no page grows wider than its window and
  // the trimmed name stays inside it.
  void longNamesNeverWidenAPage_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<int>("screen");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("email");
    // Trimming cuts the end of a text, so each row looks for its beginning. The match is
    // case-sensitive, hence the lower-case part in the e-mail row.
    QTest::addColumn<QString>("shown");  // a part of the name the page shows
    const QString longName = QStringLiteral("Maximiliana Holmquist-Wenner");
    const QString longEmail = QStringLiteral("maximiliana.holmquist-wennerstroem@example.net");
    // The first word is long by itself, so the home rows still have a long text when only the
    // first name is shown.
    const QString longFirst = QStringLiteral("Wilhelminaclementinabel Ek");
    QTest::newRow("touch account, long name") << false << 1 << longName << Email << "Maximiliana";
    // With no display name the page has to fall back to the e-mail, so the expected part is taken
    // from there.
    QTest::newRow("touch account, long e-mail, no name") << false << 1 << QString() << longEmail << "maximiliana";
    QTest::newRow("touch home, long first name") << false << 0 << longFirst << Email << "Wilhelmina";
    QTest::newRow("television account, long name") << true << 1 << longName << longEmail << "Maximiliana";
    QTest::newRow("television home, long first name") << true << 0 << longFirst << Email << "Wilhelmina";
  }
  void longNamesNeverWidenAPage() {
    QFETCH(bool, tv);
    QFETCH(int, screen);
    QFETCH(QString, displayName);
    QFETCH(QString, email);
    QFETCH(QString, shown);
    QVERIFY(f_.SignIn(displayName, email));
    f_.MakeShell(tv);
    f_.Shell()->ShowScreen(screen);
    QWidget* page = f_.Shell()->ContentPage();
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    const int windowWidth = f_.Window()->width();
    QVERIFY2(page->width() <= windowWidth,
             qPrintable(QStringLiteral("page %1 wide in %2").arg(page->width()).arg(windowWidth)));
    // The page can keep to the window while the content of a scroll area inside it is too wide, so
    // each visible one is checked as well.
    for (auto* scroll : page->findChildren<shell::KitScrollArea*>()) {
      if (!scroll->isVisible() || !scroll->widget()) continue;
      QVERIFY2(
          scroll->widget()->width() <= scroll->viewport()->width(),
          qPrintable(
              QStringLiteral("content %1 wide in %2").arg(scroll->widget()->width()).arg(scroll->viewport()->width())));
    }
    // Counts the labels checked, so that a page which does not show the name at all fails instead
    // of passing an empty loop.
    int names = 0;
    for (auto* label : page->findChildren<shell::KitLabel*>()) {
      if (!label->isVisible() || !label->text().contains(shown)) continue;
      ++names;
      // Measured against the window, where the last column is width - 1: in a window 360 wide the
      // label may end at 359.
      const QRect rect = RectIn(label, f_.Window());
      QVERIFY2(
          rect.right() < windowWidth,
          qPrintable(QStringLiteral("'%1' ends at %2 in %3").arg(label->text()).arg(rect.right()).arg(windowWidth)));
    }
    QVERIFY(names > 0);
  }

  // The touch search box shows its search icon on the left, the typed text after it;
  // the add button's icon is drawn in the theme's accent.
  void touchSearchBoxAndAddButtonDrawTheirIcons() {
    f_.MakeShell(false);
    // The search box belongs to the touch layout only; the pointer cast gives null if the home
    // page was built with another one.
    auto* layout = dynamic_cast<HomeTouchLayout*>(&f_.Home()->Layout());
    QVERIFY(layout);
    shell::KitTextInput* search = layout->SearchBox();
    QTRY_VERIFY(search->isVisible());
    QWidget* icon = search->InnerLeft();
    QVERIFY(icon && icon->isVisible());
    const QRect iconArea = icon->geometry();
    // The icon must end within the left quarter: in a box 320 wide, before pixel 80.
    QVERIFY(iconArea.left() >= 0 && iconArea.right() < search->width() / 4);
    const QColor secondary = *theme::AppPalette::Color(theme::AppPalette::TextSecondaryBrush);
    // Finding the colour in the icon's area shows that the icon is really painted, not just given
    // a place.
    QVERIFY(PixelsOf(search, iconArea, secondary) > 10);
    // The text starts after the icon, never under it.
    search->setFocus();
    QTest::keyClicks(search, "Studio");
    // With the cursor moved to position 0, its rectangle marks where the typed text begins, in the
    // same widget coordinates as the icon's area.
    search->setCursorPosition(0);
    const QRect cursor = search->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY2(cursor.left() >= iconArea.right(),
             qPrintable(QStringLiteral("text at %1, icon to %2").arg(cursor.left()).arg(iconArea.right())));

    auto* add = f_.Home()->findChild<shell::KitButton*>("addButton");
    QVERIFY(add && add->isVisible());
    const QColor accent = *theme::AppPalette::Color(theme::AppPalette::AccentLightBrush);
    // The whole button is scanned, so the check does not depend on where the icon sits in it.
    QVERIFY(PixelsOf(add, add->rect(), accent) > 10);
  }

  // A touch page made while signed in shows no sign-in form behind its cards.
  void signedInAccountPageShowsNoForm() {
    QVERIFY(f_.SignIn());
    f_.MakeShell(false);
    f_.Shell()->ShowScreen(1);
    auto* page = qobject_cast<AccountPage*>(f_.Shell()->Account());
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    // Pending events run first, so a form shown by a queued update would still be caught.
    QApplication::processEvents();
    QVERIFY(!page->EmailInput()->isVisible());
    QVERIFY(!page->SubmitButton()->isVisible());
  }
};

}  // namespace brennix::app::pages

// Supplies main(), which creates the QApplication the widgets need and runs the class. The moc
// include after it is required because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(brennix::app::pages::PageLooksTests)
#include "PageLooksTests.moc"
