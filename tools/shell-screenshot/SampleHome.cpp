/*
 * Builds a home page over a fixed set of hosts. MakeSampleHome creates a SampleHome, whose
 * constructor does all the work: it lays out a greeting, a host-code row and a grid of entry cards
 * for television or phone, and keeps the card widgets so that the focus methods can hand out the
 * first. The Connect button's handler is empty, so clicking it does nothing.
 */
#include "SampleHome.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "brennix/app/EntryCardView.h"
#include "brennix/app/KitEnvironment.h"
#include "brennix/app/ShellView.h"
#include "brennix/app/TvUiKit.h"
#include "brennix/app/UiKit.h"

namespace brennix::app {
namespace {

std::vector<HomeEntry> SampleEntries() {
  // The rows vary their flags so the cards differ; one value is left unset, and the last row's
  // name only repeats its code.
  return {
      {"418205736", "Studio workstation", true, true, true, true, true, false},
      {"052917384", "Living-room PC", true, false, true, true, true, false},
      {"733104928", "Render node 3", true, false, false, false, true, false},
      {"260481957", "Lab laptop", true, true, false, std::nullopt, true, false},
      {"907316245", "Office desktop", true, false, false, true, false, true},
      {"615092873", "Host 615092873", false, false, false, false, false, true},
  };
}

class SampleHome : public HomePageBase {
 public:
  explicit SampleHome(ShellView&) {
    // Read once here: a later change of mode needs a new page.
    const bool tv = KitMode::IsTv();
    auto* scroll = new KitScrollArea;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(tv ? 8 : 18, tv ? 18 : 26, tv ? 8 : 18, 24);
    column->setSpacing(tv ? 18 : 14);
    scroll->setWidget(body);

    AccountProfileView account{"Mara Lindqvist", "mara@example.net"};
    if (tv) {
      column->addWidget(UiKit::Text(TvUiKit::Greeting(account, 20), "page-title"));
      column->addWidget(UiKit::Text("Pick a host or type its code to connect.", "page-subtitle"));
      auto* connect = new QHBoxLayout;
      connect->setSpacing(14);
      auto* code = TvUiKit::CodeInput("Host code");
      code->setMaximumWidth(420);
      connect->addWidget(TvUiKit::MakeFocusable(code));
      auto* go = UiKit::Button(QString("Connect"), "tv-primary", [] {});
      style::AddClass(go, "tv");
      connect->addWidget(go);
      // Takes up the spare width, so the button stays beside the capped field.
      connect->addStretch();
      column->addLayout(connect);
      column->addWidget(TvUiKit::SectionCaption("Saved hosts"));
    } else {
      column->addWidget(UiKit::Text(TvUiKit::Greeting(account, 20), "hero"));
      column->addWidget(UiKit::Text("Pick a host or type its code to connect.", "note"));
      auto* card = new QWidget;
      auto* row = new QHBoxLayout(card);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(10);
      auto* code = UiKit::TextInput("Host code", 2);
      style::AddClasses(code, {"code", "code-input"});
      row->addWidget(code, 1);
      row->addWidget(UiKit::Button(QString("Connect"), "primary", [] {}));
      column->addWidget(UiKit::Card(card));
      column->addWidget(UiKit::Text("SAVED HOSTS", "caption"));
    }
    auto* grid = new QGridLayout;
    grid->setSpacing(tv ? 22 : 12);
    const int columns = tv ? 5 : 2;
    int index = 0;
    for (const auto& entry : SampleEntries()) {
      auto card = EntryCardView::Build(entry, tv);
      // Plain pointers for the focus methods; the widgets belong to Qt's parent tree once the grid
      // is installed.
      cards_.push_back(card.Button());
      // Fills row by row: the sixth card (index 5) lands in row 1, column 0 of five columns, or
      // row 2, column 1 of two.
      grid->addWidget(card.Button(), index / columns, index % columns);
      ++index;
    }
    // Equal stretch, so that a long name does not widen its own column at the others' cost.
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    column->addLayout(grid);
    column->addStretch();
  }
  QWidget* GetInitialFocusTarget() override { return cards_.empty() ? nullptr : cards_.front(); }
  QWidget* FirstCard() const { return cards_.empty() ? nullptr : cards_.front(); }

 private:
  std::vector<QWidget*> cards_;
};

}  // namespace

// The page has no parent yet; the caller must give it one or delete it.
HomePageBase* MakeSampleHome(ShellView& shell) { return new SampleHome(shell); }

}  // namespace brennix::app
