#pragma once
// What the home page's parts share: the page's stores and services, its shell and
// how a failure reaches the user. The page owns it; every part holds a reference.
// Tasks the parts observe and work they post are bound to `page`, so
// no result lands on a page, or a part, that is gone.
#include <cstdint>
#include <exception>

#include <QObject>
#include <QPointer>
#include <QString>

#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/HostDirectory.h"
#include "brennix/core/SavedEntryStore.h"

namespace brennix::app::pages {

struct HomeContext {
  QWidget* page = nullptr;
  QPointer<shell::ShellView> shell;
  core::SavedEntryStore store;
  core::CoreSettingsStore settings;
  core::AccountService* account = nullptr;
  core::HostDirectoryService directory;

  std::int64_t NowMs() const;
  // In `status` when given; otherwise a toast, or only the log while a session is shown.
  void ReportFailure(const QString& lead, std::exception_ptr error, shell::KitLabel* status = nullptr) const;
  static void SetStatusText(shell::KitLabel* status, const QString& text, bool error);
};

}  // namespace brennix::app::pages
