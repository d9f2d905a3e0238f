// A newcomer's journey through the real program: the application's own start-up
// and composition root, real widgets, keys and clicks through the activity's input
// routing, the real test server and test host. Home page, sign-in, the host
// online, the connect prompt, a live session, back to the home page, window closed.
//
//   brennix_app_pages_AppJourney [--tv]     (BRENNIX_JOURNEY_SHOTS=dir saves a picture per step)
#include "JourneyKit.h"

namespace {

using namespace brennix;
using namespace brennix::app;
using namespace brennix::app::journey;

struct AppJourney final : Journey {
  // Moving video on screen, the host's sound through the app's audio output, and a
  // click and typed text in the host's input record.
  bool LiveSession(session::SessionPage& page) {
    if (!WaitUntil([&] { return Paints(page) >= 10; }, 20000)) {
      return Fail(QStringLiteral("no video painted: started %1, surface mode %2, paints %3, error '%4'")
                      .arg(page.VideoStarted())
                      .arg(page.SurfaceMode())
                      .arg(Paints(page))
                      .arg(page.ErrorDetail().value_or(QString())));
    }
    const QImage first = Picture(page);
    const std::int64_t paintsBefore = Paints(page);
    if (first.isNull()) return Fail("the painted picture is empty");
    if (!WaitUntil([&] { return Paints(page) >= paintsBefore + 10 && Picture(page) != first; }, 10000)) {
      return Fail("the picture on screen does not move");
    }
    if (page.RemoteWidth() != 640 || page.RemoteHeight() != 360) return Fail("the page has the wrong picture size");
    if (!WaitUntil(
            [] {
              return android::NullAudioDevice::FramesWritten() >= 48000 / 5 &&
                     android::NullAudioDevice::PeakSample() > 1000;
            },
            10000)) {
      return Fail(QStringLiteral("the host's sound was not played: frames %1, peak %2")
                      .arg(android::NullAudioDevice::FramesWritten())
                      .arg(android::NullAudioDevice::PeakSample()));
    }
    if (!Shot("session")) return false;

    // A click in the middle of the picture lands in the middle of the host's screen.
    const int buttons = host.Events("mouse_button").size();
    if (!ClickMiddle(page)) return Fail("nothing to click on the picture");
    if (!host.WaitFor("mouse_move", [](const QJsonObject& e) {
          return std::abs(e["x"].toInt() - 320) <= 2 && std::abs(e["y"].toInt() - 180) <= 2;
        })) {
      QStringList seen;
      for (const QJsonObject& e : host.Events("mouse_move")) seen << QJsonDocument(e).toJson(QJsonDocument::Compact);
      return Fail("the click did not reach the middle of the host's screen: " + seen.join(' '));
    }
    if (!WaitUntil([&] {
          const auto events = host.Events("mouse_button");
          return events.size() >= buttons + 2 && events.last()["button"] == 0 && events.last()["pressed"] == false;
        })) {
      return Fail("the host did not record the button's press and release");
    }

    // The keyboard control opens the keyboard; typed keys reach the host as text.
    shell::KitButton* keyboard = page.KeyboardButton();
    if (keyboard && keyboard->isVisible()) {
      keyboard->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(keyboard, Qt::Key_Return);
    } else {
      page.ToggleKeyboardBar();
    }
    if (!WaitUntil([&] { return QApplication::focusWidget() == page.Keyboard().HiddenTextBox(); }))
      return Fail("the keyboard did not open");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hello"));
    if (!WaitUntil([&] { return TypedText().contains(QStringLiteral("hello")); })) {
      return Fail("the host did not record the typed text: '" + TypedText() + "'");
    }
    // A second picture of the session: the host's frame counter has moved on.
    if (!Shot("session-later")) return false;
    return true;
  }

  bool Run() override {
    session::SessionPage* page = OpenSession();
    return page && LiveSession(*page) && LeaveSession();
  }
};

}  // namespace

int main(int argc, char** argv) {
  AppJourney journey;
  return RunJourney(argc, argv, journey, 9);
}
