#pragma once
// What the kit's controls share about keys. Not part of the shell's interface.
#include <Qt>

namespace brennix::app::shell::detail {

inline bool IsArrowKey(int key) {
  return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

}  // namespace brennix::app::shell::detail
