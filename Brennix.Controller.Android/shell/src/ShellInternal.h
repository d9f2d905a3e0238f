#pragma once
// What the shell's source files share: the page factories, the texts and hints
// of the chrome, and small helpers. Not part of the shell's interface.
#include <functional>

#include <QEvent>
#include <QObject>
#include <QString>

#include "brennix/app/shell/KitWidgets.h"
#include "brennix/app/shell/ShellPages.h"
#include "brennix/app/shell/ShellView.h"

namespace brennix::app::shell::detail {

ShellPageFactories& PageFactories();

inline const QString kHomeLabel = QStringLiteral("Home");
inline const QString kAccountLabel = QStringLiteral("Account");
inline const QString kSettingsLabel = QStringLiteral("Settings");

inline const ButtonHint kConnectHostHint{QStringLiteral("A"), QStringLiteral("#4ADE80"),
                                         QStringLiteral("Connect host")};
inline const ButtonHint kConfirmHint{QStringLiteral("A"), QStringLiteral("#4ADE80"), QStringLiteral("Confirm")};
inline const ButtonHint kPinHint{QStringLiteral("X"), QStringLiteral("#60A5FA"), QStringLiteral("Pin it")};
inline const ButtonHint kActionsHint{QStringLiteral("Y"), QStringLiteral("#FBBF24"), QStringLiteral("Actions")};
inline const ButtonHint kExitHint{QStringLiteral("B"), QStringLiteral("#F87171"), QStringLiteral("Exit")};
inline const ButtonHint kReturnHomeHint{QStringLiteral("B"), QStringLiteral("#F87171"),
                                        QStringLiteral("Return to the home")};
inline const ButtonHint kGoBackHint{QStringLiteral("B"), QStringLiteral("#F87171"), QStringLiteral("Go back")};
inline const ButtonHint kScreensHint{QStringLiteral("LB/RB"), QStringLiteral("#93A1B8"), QStringLiteral("Screens")};

// Runs `changed` when the watched widget is resized, shown or hidden.
class GeometryWatcher : public QObject {
 public:
  GeometryWatcher(QObject* parent, std::function<void()> changed) : QObject(parent), changed_(std::move(changed)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    const auto type = event->type();
    if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide) changed_();
    return false;
  }

 private:
  std::function<void()> changed_;
};

// Out of the tree at once (no search finds it), deleted once the event loop is back.
void Discard(QWidget* widget);

}  // namespace brennix::app::shell::detail
