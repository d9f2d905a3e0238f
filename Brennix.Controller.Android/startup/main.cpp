// The composition root: the one place that knows every part of the application.
#include "brennix/app/AndroidApplication.h"
#include "brennix/app/SessionPage.h"
#include "brennix/app/SessionSalon.h"
#include "brennix/app/ShellView.h"
#include "brennix/app/Theme.h"

int main(int argc, char** argv) {
  brennix::app::AppParts parts;
  parts.applyTheme = [](QApplication& app) { brennix::app::ApplyTheme(app); };
  parts.createRootView = [](QWidget* parent) {
    brennix::app::ShellPageFactories pages;
    brennix::app::InstallSessionPage(pages);
    brennix::app::SessionSalon::Install(brennix::app::SessionEnvironment::Current());
    brennix::app::ShellView::SetPageFactories(pages);
    return brennix::app::CreateRootView(parent);
  };
  return brennix::app::AndroidApplication::Run(argc, argv, parts);
}
