#pragma once
// Input as an X server delivers it, for the journeys: an Xvfb of the journey's own
// (on a display number the server picks, so parallel runs never collide) and XTest
// pointer, button and key events on it. Kept apart from Qt: Xlib's macros clash
// with Qt's names.
#include <QPoint>
#include <QString>

namespace brennix::app::journey {

class XvfbServer {
 public:
  ~XvfbServer() { Stop(); }
  // Starts Xvfb and waits for its display number; false (with `error`) when it
  // does not come up.
  bool Start(QString& error);
  void Stop();
  // ":N", once started.
  QString Display() const { return display_; }

 private:
  int pid_ = -1;
  QString display_;
};

class XTestInput {
 public:
  ~XTestInput();
  // Connects to $DISPLAY; false when it has no XTest extension.
  bool Open();
  // Before the server goes: Xlib ends the process when its connection breaks.
  void Close();
  // Screen coordinates (the root window's).
  void MoveTo(QPoint screen);
  // X buttons: 1 left, 2 middle, 3 right.
  void Button(int button, bool down);
  void Click(int button);
  // A key by its X keysym name ("x", "Escape", "Return"), pressed and released.
  void Tap(const char* keysym);
  // Gives the window the keyboard focus (there is no window manager to do it).
  void Focus(unsigned long window);

 private:
  void Flush();
  void* display_ = nullptr;
};

}  // namespace brennix::app::journey
