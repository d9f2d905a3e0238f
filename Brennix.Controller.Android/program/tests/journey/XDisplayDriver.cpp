/*
 * Runs an Xvfb server as a child process and sends it pointer, button and key events through
 * XTest. Start learns the display number over a pipe, and Stop ends and reaps the child. Open
 * connects to whatever DISPLAY names, so that variable must be set first. The input methods use
 * the connection unchecked and need a successful Open.
 */
#include "XDisplayDriver.h"

#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace brennix::app::journey {

bool XvfbServer::Start(QString& error) {
  int fds[2];
  if (pipe(fds) != 0) return error = QStringLiteral("no pipe"), false;
  const pid_t pid = fork();
  if (pid < 0) return error = QStringLiteral("no fork"), false;
  if (pid == 0) {
    // The server goes with the journey, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    // Reached only if execlp fails; the exit closes the child's write end, so the parent reads end
    // of file.
    _exit(127);
  }
  // While the parent held this end, a dead child would not show as end of file.
  close(fds[1]);
  pid_ = pid;
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  // Xvfb writes its display number once it accepts clients.
  while (number.empty() || number.back() != '\n') {
    // The 30 seconds apply to each byte, not to the whole number.
    if (poll(&wait, 1, 30000) <= 0) break;
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty() || number.back() != '\n') {
    Stop();
    return error = QStringLiteral("Xvfb did not report a display"), false;
  }
  // "99" and its newline become ":99".
  number.pop_back();
  display_ = QStringLiteral(":") + QString::fromStdString(number);
  return true;
}

void XvfbServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  // Makes a second Stop, such as the destructor's, do nothing.
  pid_ = -1;
}

XTestInput::~XTestInput() { Close(); }

void XTestInput::Close() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
  display_ = nullptr;
}

bool XTestInput::Open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return false;
  }
  display_ = display;
  return true;
}

// XSync returns once the server has processed the requests; False keeps queued events.
void XTestInput::Flush() { XSync(static_cast<Display*>(display_), False); }

void XTestInput::MoveTo(QPoint screen) {
  XTestFakeMotionEvent(static_cast<Display*>(display_), -1, screen.x(), screen.y(), CurrentTime);
  Flush();
}

void XTestInput::Button(int button, bool down) {
  XTestFakeButtonEvent(static_cast<Display*>(display_), static_cast<unsigned>(button), down ? True : False,
                       CurrentTime);
  Flush();
}

void XTestInput::Click(int button) {
  Button(button, true);
  Button(button, false);
}

void XTestInput::Tap(const char* keysym) {
  auto* display = static_cast<Display*>(display_);
  // No modifier is pressed, so "A" arrives as its bare key, without Shift.
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  Flush();
}

void XTestInput::Focus(unsigned long window) {
  // The window must be viewable, or the server answers BadMatch.
  XSetInputFocus(static_cast<Display*>(display_), window, RevertToParent, CurrentTime);
  Flush();
}

}  // namespace brennix::app::journey
