/*
 * Gives the home page its clock, its status line and one route for failures, which turns an
 * exception into a log entry and a text, then picks a label, the log or a toast for that text.
 */
#include "brennix/app/pages/HomeContext.h"

#include "PageTexts.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/startup/AppLog.h"

namespace brennix::app::pages {

std::int64_t HomeContext::NowMs() const { return shell::ShellServices::Current().clock->NowMs(); }

void HomeContext::SetStatusText(shell::KitLabel* status, const QString& text, bool error) {
  if (!status) return;
  if (shell::KitMode::IsTv()) {
    shell::TvUiKit::SetStatus(status, text, error);
  } else {
    shell::UiKit::SetStatus(status, text, error);
  }
}

void HomeContext::ReportFailure(const QString& lead, std::exception_ptr error, shell::KitLabel* status) const {
  QString detail;
  try {
    // A null error skips both handlers: nothing is logged here and the lead alone becomes the
    // text.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    startup::AppLog::Failure(lead.toStdString(), e);
    detail = texts::FailureText(e);
  } catch (...) {
    startup::AppLog::Error(lead.toStdString(), ": unknown failure");
  }
  const QString text = detail.isEmpty() ? lead : lead + texts::DetailSeparator + detail;
  // A given label wins even during a session; with neither label nor shell, the text is dropped
  // and only the log entry above remains.
  if (status) {
    SetStatusText(status, text, true);
  } else if (shell && shell->IsSessionShown()) {
    // Nothing of the home page covers a running session: the log keeps it, and the
    // next refresh tries again.
    startup::AppLog::Info("Not shown during the session: ", text.toStdString());
  } else if (shell) {
    shell->ShowToast(text, true);
  }
}

}  // namespace brennix::app::pages
