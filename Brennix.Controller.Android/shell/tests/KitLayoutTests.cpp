// How the kit's controls lay out what they show: text and content inside a
// button's border and padding (its focus ring included), scroll viewers that grow
// with their content, wrapped texts laid out at the width they are shown at, and
// cards that keep their width whatever their name.
#include <QApplication>
#include <QGridLayout>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include "brennix/app/shell/EntryCardView.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/theme/Theme.h"

namespace brennix::app::shell {

namespace {

const QString kLongName = QStringLiteral("Kitchen media centre behind the bookshelf in the upstairs hall");  // 63

// A window of a given width with the widgets stacked at the top.
struct Window {
  QWidget widget;
  QVBoxLayout* column = new QVBoxLayout(&widget);
  explicit Window(int width, int height = 600) {
    column->setContentsMargins(0, 0, 0, 0);
    widget.resize(width, height);
  }
  void Show() {
    column->addStretch();
    widget.show();
    widget.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
  }
};

// The rectangle the button's rules leave for its content in its present state.
QRect ContentArea(KitButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.rect = button->rect();
  return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

// Every text of the button lies inside its content area.
bool TextsInside(KitButton* button, QString* why) {
  const QRect area = ContentArea(button);
  for (auto* label : button->findChildren<QLabel*>()) {
    if (!label->isVisible()) continue;
    const QRect shown(label->mapTo(button, QPoint(0, 0)), label->size());
    if (!area.contains(shown)) {
      *why = QStringLiteral("'%1' at %2,%3 %4x%5 outside %6,%7 %8x%9")
                 .arg(label->text())
                 .arg(shown.x())
                 .arg(shown.y())
                 .arg(shown.width())
                 .arg(shown.height())
                 .arg(area.x())
                 .arg(area.y())
                 .arg(area.width())
                 .arg(area.height());
      return false;
    }
  }
  return true;
}

}  // namespace

class KitLayoutTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { theme::ApplyTheme(*qApp); }
  void init() { KitMode::SetTvOverride(true); }
  void cleanup() { KitMode::SetTvOverride(std::nullopt); }

  // Rows, icon buttons and cards: their text keeps clear of the border and of
  // the wider focus ring.
  void buttonContentClearsBorderAndPadding_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("list row") << 0;
    QTest::newRow("toggle row") << 1;
    QTest::newRow("action with icon") << 2;
    QTest::newRow("television card") << 3;
    QTest::newRow("touch card") << 4;
  }
  void buttonContentClearsBorderAndPadding() {
    QFETCH(int, which);
    Window window(520);
    KitButton* button = nullptr;
    switch (which) {
      case 0:
        button = TvUiKit::ListRow(
            "Open the account page", [] {}, QStringLiteral("Hosts synchronised"), nullptr, QString());
        break;
      case 1: button = TvUiKit::ToggleRow("Remember the secret on this device", false, {}, std::nullopt); break;
      case 2:
        button = TvUiKit::ActionButton(
            "Connect", [] {}, QString(), EntryCardView::FlagIconPath);
        break;
      case 3:
        button = EntryCardView::Build(HomeEntry{"418205736", "Studio", true, false, false, true, true, false}, true)
                     .Button();
        break;
      default:
        button = EntryCardView::Build(HomeEntry{"418205736", "Studio", true, false, false, true, true, false}, false)
                     .Button();
        break;
    }
    TvUiKit::MakeFocusable(button);
    window.column->addWidget(button);
    window.Show();
    QString why;
    QTRY_VERIFY2(TextsInside(button, &why), qPrintable("at rest: " + why));
    QVERIFY(ContentArea(button).left() > 0);
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    QTRY_VERIFY2(TextsInside(button, &why), qPrintable("focused: " + why));
  }

  // A class change that changes the rules' padding moves the content with it.
  void contentFollowsAClassChange() {
    Window window(520);
    KitButton* button = TvUiKit::ActionButton(
        "Connect", [] {}, QString(), EntryCardView::FlagIconPath);
    window.column->addWidget(button);
    window.Show();
    QTRY_COMPARE(button->layout()->contentsMargins(), button->ContentInset());
    const QMargins before = button->ContentInset();
    theme::style::RemoveClass(button, QStringLiteral("tv-action"));
    theme::style::AddClass(button, QStringLiteral("tv-row"));
    QVERIFY(button->ContentInset() != before);
    QCOMPARE(button->layout()->contentsMargins(), button->ContentInset());
  }

  // A pill's text fits inside its focus ring, and focusing it moves no neighbour.
  void focusedPillKeepsItsText() {
    Window window(600);
    auto* pill = TvUiKit::MakeFocusable(TvUiKit::ChoiceButton(
        QStringLiteral("Balanced (standard)"), [] {}, true));
    auto* row = new QHBoxLayout;
    row->addWidget(pill);
    row->addStretch();
    window.column->addLayout(row);
    window.Show();
    const QSize resting = pill->size();
    pill->setFocus();
    QTRY_VERIFY(pill->hasFocus());
    QCOMPARE(pill->sizeHint(), resting);
    QApplication::processEvents();
    QCOMPARE(pill->size(), resting);
    QVERIFY2(ContentArea(pill).width() >= pill->fontMetrics().horizontalAdvance(pill->text()),
             qPrintable(QStringLiteral("%1 < %2")
                            .arg(ContentArea(pill).width())
                            .arg(pill->fontMetrics().horizontalAdvance(pill->text()))));
  }

  // A scroll viewer (a sheet's body) grows when its content does, while the
  // screen has room, instead of scrolling.
  void scrollViewerGrowsWithItsContent() {
    Window window(400, 800);
    auto* scroll = new KitScrollArea;
    auto* content = new QWidget;
    auto* lines = new QVBoxLayout(content);
    lines->addWidget(UiKit::Text(QStringLiteral("Enter the access secret."), QStringLiteral("body")));
    auto* error = UiKit::Text(QStringLiteral("That is not a host address."), QStringLiteral("error"));
    error->hide();
    lines->addWidget(error);
    lines->addWidget(UiKit::Button(QStringLiteral("Connect"), QStringLiteral("primary"), [] {}));
    scroll->setWidget(content);
    window.column->addWidget(scroll, 0, Qt::AlignTop);  // as tall as it asks, like a sheet
    window.Show();
    QTRY_VERIFY(scroll->height() > 0);
    const int before = scroll->height();
    error->show();
    QTRY_VERIFY2(scroll->height() >= before + error->height(),
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(scroll->height())));
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
  }

  // The two-pane layout keeps the second pane's alignment when it moves: a
  // top-aligned column stays as tall as its content.
  void responsivePaneKeepsItsAlignment() {
    Window window(1000, 700);
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    auto* first = new QWidget;
    first->setMinimumHeight(400);
    auto* second = UiKit::Text(QStringLiteral("Connection"), QStringLiteral("title"));
    layout->addWidget(first, 0, 0, Qt::AlignTop);
    layout->addWidget(second, 0, 1, Qt::AlignTop);
    TvUiKit::ResponsiveColumns(grid, first, second, 760);
    window.column->addWidget(grid);
    window.Show();
    for (int width : {1000, 600, 900}) {
      window.widget.resize(width, 700);
      QTRY_COMPARE(grid->property("narrow").toBool(), width < 760);
      QTRY_COMPARE(second->height(), second->sizeHint().height());
      QCOMPARE(layout->itemAt(layout->indexOf(second))->alignment(), Qt::AlignTop);
    }
  }

  // The empty state's message is laid out at the width it is shown at (every line
  // visible) and its title sits below the badge, at any width.
  void emptyStateIsWhole_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("narrow") << 300;
    QTest::newRow("phone") << 412;
    QTest::newRow("television") << 1280;
  }
  void emptyStateIsWhole() {
    QFETCH(int, width);
    Window window(width);
    const QString message = QStringLiteral("No host of your account or your network is online now.");
    QWidget* state =
        TvUiKit::EmptyState(QStringLiteral("No host online"), message, nullptr, EntryCardView::FlagIconPath);
    window.column->addWidget(state);
    window.Show();
    QLabel* text = nullptr;
    for (auto* label : state->findChildren<QLabel*>()) {
      if (label->text() == message) text = label;
    }
    QVERIFY(text);
    QTRY_VERIFY(text->width() > 0);
    QVERIFY2(text->height() >= text->heightForWidth(text->width()),
             qPrintable(QStringLiteral("%1 < %2 at %3")
                            .arg(text->height())
                            .arg(text->heightForWidth(text->width()))
                            .arg(text->width())));
    QVERIFY(text->width() <= 380);
    QVERIFY(text->width() >= std::min(380, width - 32) - 1);  // as wide as it may be
    auto* badge = state->findChild<KitBorder*>();
    auto* title = state->findChildren<QLabel*>().first();
    QVERIFY(title->geometry().top() >= badge->geometry().bottom());
  }

  // A panel keeps the margins its layout was given (a header's padding); a layout
  // given none has none.
  void panelKeepsGivenMargins() {
    auto* padded = new QHBoxLayout;
    padded->setContentsMargins(12, 8, 8, 8);
    std::unique_ptr<QWidget> one(MakePanel(padded));
    QCOMPARE(one->layout()->contentsMargins(), QMargins(12, 8, 8, 8));
    std::unique_ptr<QWidget> two(MakePanel(new QVBoxLayout));
    QCOMPARE(two->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
  }

  // A 63-character name is elided: its card is as wide as its neighbour.
  void longNameKeepsItsCardsWidth_data() {
    QTest::addColumn<bool>("television");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  void longNameKeepsItsCardsWidth() {
    QFETCH(bool, television);
    Window window(700);
    auto* grid = new QGridLayout;
    auto longCard =
        EntryCardView::Build(HomeEntry{"260481957", kLongName, true, false, false, true, true, false}, television);
    auto shortCard = EntryCardView::Build(
        HomeEntry{"052917384", "Living-room PC", true, false, false, true, true, false}, television);
    grid->addWidget(longCard.Button(), 0, 0);
    grid->addWidget(shortCard.Button(), 0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    window.column->addLayout(grid);
    window.Show();
    QTRY_VERIFY(longCard.Button()->width() > 0);
    QVERIFY2(std::abs(longCard.Button()->width() - shortCard.Button()->width()) <= 1,
             qPrintable(QStringLiteral("%1 vs %2").arg(longCard.Button()->width()).arg(shortCard.Button()->width())));
    auto* name = longCard.Button()->findChild<QLabel*>(QStringLiteral("nameLine"));
    QVERIFY(name->width() < name->fontMetrics().horizontalAdvance(kLongName));  // shown elided
  }
};

}  // namespace brennix::app::shell

QTEST_MAIN(brennix::app::shell::KitLayoutTests)
#include "KitLayoutTests.moc"
