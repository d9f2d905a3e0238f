// The content slot of the shell and of its overlay: one page at a time; the page
// it replaces is parked, hidden, under the parking widget.
#include <QVBoxLayout>

#include "brennix/app/shell/ShellView.h"

namespace brennix::app::shell {

ContentHost::ContentHost(QWidget* parking, QWidget* parent) : QWidget(parent), parking_(parking) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void ContentHost::SetContent(QWidget* content) {
  if (content_ == content) return;
  if (content_) {
    layout()->removeWidget(content_);
    content_->hide();
    content_->setParent(parking_ ? parking_.data() : nullptr);
  }
  content_ = content;
  if (content) {
    layout()->addWidget(content);
    content->show();
  }
}

QWidget* ContentHost::TakeContent() {
  QWidget* content = content_;
  if (content) {
    layout()->removeWidget(content);
    content->hide();
  }
  content_ = nullptr;
  return content;
}

}  // namespace brennix::app::shell
