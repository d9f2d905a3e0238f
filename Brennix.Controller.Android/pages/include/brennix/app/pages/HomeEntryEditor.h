#pragma once
// The overlay in which a saved entry is added or its name and secret edited. One
// editor per open overlay, kept by the overlay's controls; it acts only while the
// page that opened it lives.
#include <functional>
#include <memory>
#include <optional>

#include <QPointer>

#include "brennix/app/pages/HomeContext.h"
#include "brennix/app/pages/HomeDirectory.h"

namespace brennix::app::pages {

class HomeEntryEditor : public std::enable_shared_from_this<HomeEntryEditor> {
 public:
  // After a save, before its toast: `added` when no entry was being edited.
  using Saved = std::function<void(bool added)>;

  // `entry` to edit, or a new one with the `code` and `name` given (either may be empty).
  static void Show(HomeContext& context, HomeDirectory& directory, const std::optional<core::SavedEntry>& entry,
                   const std::optional<QString>& code, const std::optional<QString>& name, Saved saved);

  HomeEntryEditor(HomeContext& context, HomeDirectory& directory, std::optional<core::SavedEntry> entry, Saved saved);

 private:
  void BuildInputs(const std::optional<QString>& code, const std::optional<QString>& name);
  QWidget* BuildRememberControl();
  QWidget* BuildContent();
  void Save();

  QPointer<QObject> page_;
  HomeContext& context_;  // used only while `page_` lives
  HomeDirectory& directory_;
  const std::optional<core::SavedEntry> entry_;
  const Saved saved_;
  const bool tv_;
  QPointer<shell::KitTextInput> codeInput_;
  QPointer<shell::KitTextInput> nameInput_;
  QPointer<shell::KitTextInput> secretInput_;
  QPointer<shell::KitLabel> status_;
  bool remember_ = false;
};

}  // namespace brennix::app::pages
