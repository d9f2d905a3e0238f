#pragma once
// The home page's layout: what both form factors share (the greeting, the card
// grid with its count and empty state, the search text) and what each builds its
// own way (HomeTouchLayout, HomeTvLayout). A layout makes only what it places.
// It asks the page for what it cannot decide itself through its Actions.
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QGridLayout>
#include <QList>
#include <QVBoxLayout>

#include "brennix/app/pages/HomeContext.h"
#include "brennix/app/shell/EntryCardView.h"
#include "brennix/app/shell/HomeEntry.h"

namespace brennix::app::pages {

// The lists the filter choices offer, by their index.
struct EntryFilter {
  enum : int { Favorites = 0, Recent = 1, All = 2, Directory = 3 };
};

class HomeLayout {
 public:
  struct Actions {
    std::function<void()> submitConnectBox;
    std::function<void()> showAddressOverlay;
    std::function<void()> addEntry;
    std::function<void(const QString& code)> connect;
    std::function<void(const QString& code)> showEntryActions;
    std::function<void()> entriesChanged;  // the filter or the search changed: the cards are built anew
    // Both refreshes; `done` once they have ended, however.
    std::function<void(std::function<void()> done)> refreshAll;
  };
  // What the layout places of the connect flow.
  struct ConnectWidgets {
    shell::KitTextInput* connectBox = nullptr;
    shell::KitLabel* statusLine = nullptr;
  };

  virtual ~HomeLayout() = default;
  HomeLayout(const HomeLayout&) = delete;
  HomeLayout& operator=(const HomeLayout&) = delete;

  // The layout's root, made once.
  virtual QWidget* Build(const ConnectWidgets& connect) = 0;
  virtual int SelectedFilter() const = 0;
  virtual void SelectFilter(int index) = 0;
  virtual void ShowAccount(const std::optional<shell::AccountProfileView>& account);
  // The sync's note; none hides it.
  virtual void ShowSyncNote(const std::optional<QString>& note) { (void)note; }
  virtual void UpdateGridColumns(int width) = 0;

  // `hostsKnown`: a directory merge has happened (the empty directory list says
  // "none online" rather than "not loaded").
  void ShowEntries(const QList<shell::HomeEntry>& list, bool hostsKnown);
  // Each card's dot from the merged hosts.
  void ShowOnline(const std::map<QString, core::HostStatus>& hosts);
  void ApplySearch(const QString& text);

  const QString& FilterText() const { return filterText_; }
  shell::KitLabel* GreetingText() const { return greetingText_; }
  shell::KitLabel* CountLabel() const { return countLabel_; }
  QWidget* EntriesContent() const { return entriesContent_; }
  const std::vector<shell::EntryCardView>& Cards() const { return cards_; }
  const shell::EntryCardView* CardFor(const QString& code) const;
  int GridColumns() const { return gridColumns_; }

 protected:
  HomeLayout(HomeContext& context, Actions actions, bool tv);

  // How a card sits in the grid.
  virtual QWidget* BuildEntryCard(const shell::EntryCardView& card) = 0;
  // The grid's container when there are cards.
  virtual QWidget* EntriesView() = 0;
  virtual QWidget* EmptyState(const QString& title, const QString& message, const QString& icon, bool withAdd) = 0;
  // Each rebuild: the television's chip of the search text.
  virtual void UpdateFilterChip() {}

  void SetFilterText(const QString& text);
  void ClearSearch();
  void SetGridColumns(int columns);
  // Where the entries' content goes: the grid or the empty state.
  void SetEntriesHost(QVBoxLayout* host) { entriesHost_ = host; }
  void SetEntriesContent(QWidget* content);

  HomeContext& context_;
  const Actions actions_;
  const bool tv_;
  shell::KitLabel* greetingText_ = nullptr;
  shell::KitLabel* countLabel_ = nullptr;
  QWidget* entryGridPanel_ = nullptr;
  QGridLayout* entryGrid_ = nullptr;

 private:
  QWidget* BuildEmptyState();
  void RestoreFocus(const QString& focusedCode, bool anyCards);

  QVBoxLayout* entriesHost_ = nullptr;
  QWidget* entriesContent_ = nullptr;
  std::vector<shell::EntryCardView> cards_;  // in list order
  QString filterText_;
  int gridColumns_ = 2;
  bool hostsKnown_ = false;
};

}  // namespace brennix::app::pages
