#pragma once
// The part of the window that the system bars, a display cutout and the content
// view's own place in the window leave to the shell.
#include <QMargins>

#include "brennix/android/ActivityPlatform.h"

namespace brennix::app::shell {

// In device-independent units (device pixels divided by `renderScaling`, rounded
// up so that content always clears a bar). Zero on every side without a window,
// decor view, root insets or content view, or with a scaling that is not a
// positive number. With `immersive` the bars are hidden and only a cutout counts.
QMargins ComputeSafeAreaInsets(const android::ActivityPlatform& platform, bool immersive, int apiLevel,
                               double renderScaling);

}  // namespace brennix::app::shell
