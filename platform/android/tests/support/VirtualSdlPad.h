#pragma once
// An SDL2 virtual game controller with every button and axis and two rumble
// motors, for tests that read it through the SDL gamepad source. SDL runs
// headless on its dummy drivers (UseDummyDrivers, before the source starts).
#include <SDL.h>

#include <atomic>

namespace brennix::android::testing {

class VirtualSdlPad {
 public:
  // The strengths of the last rumble; -1 until the first one.
  struct Motors {
    std::atomic<int> low{-1};
    std::atomic<int> high{-1};
  };

  static void UseDummyDrivers();

  // Attaches and opens the controller; IsOpen tells whether SDL took it
  // (Error says why not).
  explicit VirtualSdlPad(const char* name);
  ~VirtualSdlPad();
  VirtualSdlPad(const VirtualSdlPad&) = delete;
  VirtualSdlPad& operator=(const VirtualSdlPad&) = delete;

  bool IsOpen() const { return joystick_ != nullptr; }
  static const char* Error() { return SDL_GetError(); }
  SDL_Joystick* Joystick() const { return joystick_; }
  const Motors& Rumble() const { return motors_; }

  // Unplugs the controller (the destructor does it otherwise).
  void Unplug();

 private:
  static int SDLCALL OnRumble(void* userdata, Uint16 low, Uint16 high);

  Motors motors_;
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

}  // namespace brennix::android::testing
