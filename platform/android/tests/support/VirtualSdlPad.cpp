/*
 * The constructor attaches and opens the controller, SDL then reports motor strengths through the
 * static callback, and Unplug undoes both steps.
 */
#include "VirtualSdlPad.h"

#include <QByteArray>
#include <QtGlobal>

namespace brennix::android::testing {

void VirtualSdlPad::UseDummyDrivers() {
  qputenv("SDL_VIDEODRIVER", "dummy");
  qputenv("SDL_AUDIODRIVER", "dummy");
}

VirtualSdlPad::VirtualSdlPad(const char* name) {
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  // One bit per button: a count of 4 would give (1 << 4) - 1 = 0b1111.
  desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  desc.name = name;
  // SDL hands this pointer back to OnRumble, so the object must not move while attached.
  desc.userdata = &motors_;
  desc.Rumble = &VirtualSdlPad::OnRumble;
  index_ = SDL_JoystickAttachVirtualEx(&desc);
  if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
}

VirtualSdlPad::~VirtualSdlPad() { Unplug(); }

// Resetting both fields makes a second call, such as the destructor's, do nothing.
void VirtualSdlPad::Unplug() {
  if (joystick_) SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
  index_ = -1;
}

int SDLCALL VirtualSdlPad::OnRumble(void* userdata, Uint16 low, Uint16 high) {
  auto* motors = static_cast<Motors*>(userdata);
  // Two separate atomic stores: a reader on another thread may briefly see the new low with the
  // old high.
  motors->low = low;
  motors->high = high;
  return 0;
}

}  // namespace brennix::android::testing
