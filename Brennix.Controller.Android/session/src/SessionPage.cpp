// Construction, client events, teardown.
#include "brennix/app/session/SessionPage.h"

#include <utility>

#include <QApplication>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "brennix/app/gamepad/GamepadBridge.h"
#include "brennix/app/media/MediaFaults.h"
#include "brennix/app/media/MicrophoneCapture.h"
#include "brennix/app/media/OpusAudioEncoder.h"
#include "brennix/app/media/VideoSurfaceHost.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/app/session/SessionSalon.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/core/ConnectionStateText.h"
#include "brennix/runtime/HandOff.h"

namespace brennix::app::session {

namespace {

QObject* Dispatcher() { return QCoreApplication::instance(); }

// Frames travel at a priority of their own, ahead of the default posts.
class FramePost final : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  explicit FramePost(std::function<void()> work) : QEvent(Kind()), work(std::move(work)) {}
  std::function<void()> work;
};

class FrameReceiver final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != FramePost::Kind()) return QObject::event(e);
    static_cast<FramePost*>(e)->work();
    return true;
  }
};

// Made on the UI thread by the first page; lives as long as the application.
QObject* FrameDispatcher() {
  static QPointer<FrameReceiver> receiver;
  if (!receiver) {
    receiver = new FrameReceiver;
    receiver->setParent(QCoreApplication::instance());
  }
  return receiver;
}

template <class F>
void PostToUi(const std::shared_ptr<SessionPage::Anchor>& anchor, F fn, bool evenWhileClosing = false);

}  // namespace

SessionEnvironment::SessionEnvironment() {
  makeSurfaceHost = []() -> QWidget* { return new media::VideoSurfaceHost; };
  gamepad.attach = [](std::shared_ptr<client::SessionClient> c) {
    if (c) gamepad::GamepadBridge::Attach(*c);
  };
  gamepad.detach = [] { gamepad::GamepadBridge::Detach(); };
  gamepad.setMode = [](int mode) { gamepad::GamepadBridge::SetMode(static_cast<std::int32_t>(mode)); };
  gamepad.mode = [] { return static_cast<int>(gamepad::GamepadBridge::Mode()); };
  gamepad.setEnabled = [](bool on) { gamepad::GamepadBridge::SetEnabled(on); };
  gamepad.setLocalUiActive = [](bool on) { gamepad::GamepadBridge::SetLocalUiActive(on); };
  gamepad.subscribe = [](std::function<void()> status, std::function<void()> menu) -> std::function<void()> {
    const startup::HookToken statusToken = gamepad::GamepadBridge::StatusChanged.Add(std::move(status));
    const startup::HookToken menuToken = gamepad::GamepadBridge::MenuRequested.Add(std::move(menu));
    return [statusToken, menuToken] {
      gamepad::GamepadBridge::StatusChanged.Remove(statusToken);
      gamepad::GamepadBridge::MenuRequested.Remove(menuToken);
    };
  };
  gamepad.activeDeviceName = [] {
    return gamepad::GamepadBridge::HasActiveDevice() ? gamepad::GamepadBridge::ActiveDeviceName() : QString();
  };
  gamepad.deviceNotice = [] { return gamepad::GamepadBridge::VibrationNote().value_or(QString()); };
  requestPermission = [](const QString& permission) {
    return startup::MainActivity::RequestPermissionAsync(permission);
  };
  hasRecordPermission = [] { return media::MicrophoneCapture::HasRecordPermission(); };
  // Both factories are stateless and made once for the process.
  captureFactory = []() -> std::unique_ptr<client::IAudioCapture> {
    return std::make_unique<media::MicrophoneCapture>();
  };
  encoderFactory = []() -> std::unique_ptr<client::IAudioEncoder> {
    return std::make_unique<media::OpusAudioEncoder>(SessionMicrophoneUplink::BitRate);
  };
  microphoneUnavailableReason = []() -> std::optional<QString> {
    if (auto reason = media::MicrophoneCapture::GetUnavailableReason()) return reason;
    return media::OpusAudioEncoder::GetUnavailableReason();
  };
  SessionSalon::Install(*this);
}

SessionEnvironment& SessionEnvironment::Current() {
  static SessionEnvironment environment;
  return environment;
}

SessionPage::SessionPage(shell::ShellView& shell, std::shared_ptr<SessionLink> link, const QString& displayName,
                         QWidget* parent)
    : shell::SessionPageBase(parent),
      anchor_(std::make_shared<Anchor>()),
      env_(SessionEnvironment::Current()),
      tv_(shell::KitMode::IsTv()),
      windowState_(std::make_unique<SessionWindowState>(tv_)) {
  anchor_->page = this;
  frameDispatcher_ = FrameDispatcher();
  // The client is already connecting: its events are subscribed before anything
  // else reads it, so none raised meanwhile is lost.
  shell_ = &shell;
  link_ = std::move(link);
  microphone_ =
      new SessionMicrophoneUplink({link_, env_, [this] { return IsClosing(); },
                                   [this](const QString& text) { status_->ShowTransientMessage(text); }, Poster()},
                                  this);
  // The client hands frames only to a listener: none is stranded before this.
  SubscribeClient();

  const startup::LocalPreferences prefs = startup::LocalPreferences::Load();
  BuildControls(prefs, displayName);

  options_->ApplyPreferencesToClient();
  status_->UpdateLinkQuality();
  status_->UpdateConnectionState(link_->ConnectionState());
  options_->BuildOptionSections();

  SwitchOnProcessHolds();
  SetUpSalonComponent(displayName);
  // Reported from the media threads; queued to this page.
  connect(&media::MediaFaults::Instance(), &media::MediaFaults::faultReported, this,
          [this](const QString& component, const QString&) {
            if (!IsClosing()) status_->ShowMediaFault(component);
          });
}

void SessionPage::BuildControls(const startup::LocalPreferences& prefs, const QString& displayName) {
  rootLayout_ = new QVBoxLayout(this);
  rootLayout_->setContentsMargins(0, 0, 0, 0);
  rootLayout_->setSpacing(0);
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);

  videoArea_ = new SessionVideoArea;
  cpuImage_ = new SessionFrameView(videoArea_);
  cpuImage_->SetStretch(prefs.StretchVideo);
  status_ = new SessionStatusView(
      {*link_, *videoArea_, *env_.clock, tv_, [this] { return infoDetail_; }, [this] { return errorDetail_; },
       [this] { return videoStarted_; }, [this] { return QSize(remoteWidth_, remoteHeight_); },
       [this] { StartTeardown(); }, [this] { PlaceVideoChildren(); },
       [this] {
         cpuImage_->setVisible(!status_->StateOverVideo() && !surfaceMode_);
         UpdateSurfaceVisibility();
       }},
      this);
  keyboard_ = new SessionKeyboardInput({*link_, *videoArea_, tv_, [this] { return IsClosing(); },
                                        [this](const QString& text) { status_->ShowTransientMessage(text); }},
                                       this);
  BuildSurfaceHost();
  BuildPointerInput(prefs);
  videoArea_->sizeChanged = [this] { UpdateVideoLayout(); };

  if (!tv_) headerBlock_ = BuildHeaderBar(displayName);
  else tvInfoCard_ = BuildTvInfoCard(displayName);
  BuildLayout();
  if (headerBlock_) {
    videoOnlyMode_ = prefs.VideoOnlyMode;
    headerBlock_->setVisible(!videoOnlyMode_);
  }
  // The salon view, when one is embedded, goes over this content.
  rootLayout_->addWidget(content_);
}

void SessionPage::BuildSurfaceHost() {
  // Without a surface host the decoders render to memory.
  surfaceHost_ = env_.makeSurfaceHost();
  if (surfaceHost_) {
    surfaceHost_->setParent(videoArea_);
    if (auto* host = qobject_cast<media::VideoSurfaceHost*>(surfaceHost_)) {
      // Not posted: the client hears of the surface inside its creation.
      connect(host, &media::VideoSurfaceHost::SurfaceCreated, this, [this] { link_->NotifyVideoSurfaceChanged(); });
      connect(host, &media::VideoSurfaceHost::TouchReceived, this,
              [this](const android::MotionEvent& event) { pointer_->SurfaceTouch(event); });
    }
    surfaceHost_->show();
  }
  media::VideoSurfaceRegistry::SetSurfaceHostActive(surfaceHost_ != nullptr);
}

void SessionPage::BuildPointerInput(const startup::LocalPreferences& prefs) {
  pointer_ = std::make_unique<SessionPointerInput>(SessionPointerInput::Context{
      *link_, *videoArea_, surfaceHost_, [this] { return QSize(remoteWidth_, remoteHeight_); },
      [this] { return IsClosing(); }, [this] { RunOnUiThread([this] { HandleMenuRequest(); }); }});
  pointer_->Translator().SetMode(prefs.PointerModeFlag ? 0 : 1);
  pointer_->Translator().SetStretchToFill(prefs.StretchVideo);
  videoArea_->pressed = [this](const PointerInput& p) { pointer_->Pressed(p); };
  videoArea_->moved = [this](const PointerInput& p) { pointer_->Moved(p); };
  videoArea_->released = [this](const PointerInput& p) { pointer_->Released(p); };
  videoArea_->captureLost = [this](std::int64_t id) { pointer_->CaptureLost(id); };
  videoArea_->wheel = [this](double delta) { pointer_->Wheel(delta); };
}

void SessionPage::SwitchOnProcessHolds() {
  windowState_->Acquire();
  if (tv_) menuKeyToken_ = startup::MainActivity::MenuKeyPressed.Add(Bound([this] { OnMenuKeyPressed(); }));
  gamepadUnsubscribe_ = env_.gamepad.subscribe(Bound([this] { options_->UpdateGamepadStatus(); }),
                                               Bound([this] { OnGamepadMenuRequested(); }));
  env_.gamepad.attach(link_->Client());
  env_.gamepad.setLocalUiActive(false);
  options_->UpdateGamepadBridgeEnabled();
}

SessionPage::~SessionPage() {
  anchor_->closing.store(true);
  anchor_->page = nullptr;
  // The video area and the surface host are children: they go after the parts
  // their handlers reach.
  videoArea_->pressed = videoArea_->moved = videoArea_->released = nullptr;
  videoArea_->captureLost = nullptr;
  videoArea_->wheel = nullptr;
  videoArea_->sizeChanged = nullptr;
  if (surfaceHost_) surfaceHost_->disconnect(this);
  // A page dropped without its teardown (the shell rebuilt) still lets go of what
  // it switched on; the session itself is released in the background, so the
  // events it still raises find no handler of this page.
  if (!teardownStarted_) {
    teardownStarted_ = true;
    ReleaseProcessHolds();
    for (auto& unsubscribe : unsubscribers_) unsubscribe();
    if (link_) {
      link_->DisconnectAsync();
      auto link = link_;
      link_->DisposeAsync().then(Continued([link](QFuture<void>) {}));
    }
  }
  microphone_->Stop();
  DisposeBitmap(displayedBitmap_);
}

bool SessionPage::IsClosing() const { return anchor_->closing.load(); }

namespace {

template <class F>
void PostToUi(const std::shared_ptr<SessionPage::Anchor>& anchor, F fn, bool evenWhileClosing) {
  QMetaObject::invokeMethod(Dispatcher(), HandedOff([anchor, fn = std::move(fn), evenWhileClosing]() mutable {
                              SessionPage* page = anchor->page;
                              if (!page || (!evenWhileClosing && anchor->closing.load())) return;
                              try {
                                fn(*page);
                              } catch (const std::exception& e) {
                                startup::AppLog::Failure("session page work failed", e);
                              } catch (...) {
                                startup::AppLog::Error("session page work failed");
                              }
                            }),
                            Qt::QueuedConnection);
}

}  // namespace

void SessionPage::RunOnUiThread(std::function<void()> action) {
  if (anchor_->closing.load() || !action) return;
  PostToUi(anchor_, [action = std::move(action)](SessionPage&) { action(); });
}

template <class F>
std::function<void()> SessionPage::Bound(F fn) {
  // Handlers of process-wide events: posted, and bound to the page's lifetime.
  return [anchor = anchor_, fn] {
    if (anchor->closing.load()) return;
    PostToUi(anchor, [fn](SessionPage&) { fn(); });
  };
}

void SessionPage::SubscribeClient() {
  SessionLink& c = *link_;
  auto anchor = anchor_;
  auto post = [anchor](auto fn) {
    if (anchor->closing.load()) return;
    PostToUi(anchor, std::move(fn));
  };
  auto add = [this](auto& event, auto handler) {
    const auto token = event.Add(std::move(handler));
    unsubscribers_.push_back([&event, token] { event.Remove(token); });
  };
  add(c.ConnectionStateChanged(),
      [post](std::int32_t state) { post([state](SessionPage& p) { p.status_->UpdateConnectionState(state); }); });
  add(c.StatusMessage(), [post](const client::StatusMessageArgs& args) {
    post([args](SessionPage& p) { p.OnClientStatusMessage(args); });
  });
  add(c.Closed(), [post] {
    post([](SessionPage& p) {
      p.closedByClient_ = true;
      p.StartTeardown();
    });
  });
  add(c.StreamStatisticsUpdated(), [post](double first, double second) {
    post([first, second](SessionPage& p) {
      p.status_->SetStreamStatistics(first, second);
      p.CheckSurfaceWatchdog();
      p.status_->UpdateStatisticsText();
    });
  });
  frameToken_ =
      c.VideoFrameReady().Add([anchor, link = link_, target = frameDispatcher_](const client::VideoFrame& frame) {
        // Posted even while closing: the closing page still hands the frame back.
        QCoreApplication::postEvent(target, new FramePost(HandedOff([anchor, link, frame] {
                                      SessionPage* page = anchor->page;
                                      if (!page) {
                                        if (frame.Image && !frame.Image->IsDisposed()) frame.Image->Dispose();
                                        link->FramePending().exchange(0);
                                        return;
                                      }
                                      try {
                                        page->PresentFrame(frame);
                                      } catch (const std::exception& e) {
                                        startup::AppLog::Failure("presenting a frame failed", e);
                                        link->FramePending().exchange(0);
                                      }
                                    })),
                                    Qt::HighEventPriority);
      });
  formatToken_ = c.VideoFormatChanged().Add([post](const client::VideoFormatInfo& format) {
    post([format](SessionPage& p) { p.OnClientVideoFormatChanged(format); });
  });
  add(c.LinkQualityChanged(), [post] { post([](SessionPage& p) { p.status_->UpdateLinkQuality(); }); });
  add(c.FeaturesChanged(), [post] { post([](SessionPage& p) { p.options_->UpdateFeatureStatus(); }); });
  add(c.MicrophoneStateChanged(), [post] { post([](SessionPage& p) { p.microphone_->Update(); }); });
  add(c.GamepadSupportChanged(), [post] {
    post([](SessionPage& p) {
      p.options_->UpdateGamepadBridgeEnabled();
      p.options_->UpdateGamepadModeButtons();
    });
  });
  add(c.HostDisplaysReceived(), [post](const QList<client::HostDisplayItem>& displays) {
    post([displays](SessionPage& p) { p.options_->SetHostDisplays(displays); });
  });
  add(c.HostStateChanged(),
      [post](const client::HostStateInfo& state) { post([state](SessionPage& p) { p.OnHostStateChanged(state); }); });
}

void SessionPage::UnsubscribeFrames() {
  if (frameToken_) link_->VideoFrameReady().Remove(frameToken_);
  if (formatToken_) link_->VideoFormatChanged().Remove(formatToken_);
  frameToken_ = formatToken_ = 0;
}

void SessionPage::OnClientStatusMessage(const client::StatusMessageArgs& args) {
  if (args.Level > 1) errorDetail_ = args.Text;
  infoDetail_ = args.Level > 0 ? std::optional<QString>(args.Text) : std::nullopt;
  status_->UpdateConnectionState(link_->ConnectionState());
  status_->ShowTransientMessage(args.Text);
}

void SessionPage::OnHostStateChanged(const client::HostStateInfo& state) {
  options_->OnHostStateChanged(state);
  status_->UpdateLinkQuality();
  status_->UpdateStatisticsText();
}

std::function<void(std::function<void()>)> SessionPage::Poster() const {
  return [anchor = anchor_](std::function<void()> work) {
    if (anchor->closing.load()) return;
    PostToUi(anchor, [work = std::move(work)](SessionPage&) { work(); });
  };
}

void SessionPage::StartTeardown() {
  if (teardownStarted_) return;
  teardownStarted_ = true;
  // What the host still holds is released before the closing flag stops input.
  pointer_->ReleaseHeld();
  anchor_->closing.store(true);
  ReleaseProcessHolds();
  // The message for the home screen. A session the client closed keeps its last
  // error as well, for the connect prompt.
  std::optional<QString> message;
  const int state = link_->ConnectionState();
  if (closedByClient_) message = errorDetail_;
  else if (state == core::ConnectionStates::Ended) message = errorDetail_ ? *errorDetail_ : EndedFallbackText;
  try {
    link_->DisconnectAsync();
  } catch (const std::exception& e) {
    startup::AppLog::Failure("disconnect failed", e);
  }
  Task<void> disposal;
  try {
    disposal = link_->DisposeAsync();
  } catch (const std::exception& e) {
    startup::AppLog::Failure("session dispose failed", e);
    FinishTeardown(message);
    return;
  }
  // Whatever the disposal's outcome.
  Observe(
      disposal, this, [this, message] { FinishTeardown(message); },
      [this, message](std::exception_ptr error) {
        startup::AppLog::Failure("session dispose failed", error);
        FinishTeardown(message);
      });
}

void SessionPage::ReleaseProcessHolds() {
  // Each step whatever the others do: one that throws must not leave the frame
  // handlers subscribed or the microphone running.
  const auto step = [](const char* what, const std::function<void()>& undo) {
    try {
      undo();
    } catch (const std::exception& e) {
      startup::AppLog::Failure(what, e);
    } catch (...) {
      startup::AppLog::Error(what);
    }
  };
  step("releasing the window state failed", [this] { windowState_->Release(); });
  step("removing the menu key handler failed", [this] {
    if (menuKeyToken_) startup::MainActivity::MenuKeyPressed.Remove(menuKeyToken_);
    menuKeyToken_ = 0;
  });
  step("removing the gamepad handlers failed", [this] {
    auto unsubscribe = std::exchange(gamepadUnsubscribe_, nullptr);
    if (unsubscribe) unsubscribe();
  });
  step("tearing down the salon failed", [this] { TearDownSalonComponent(); });
  step("detaching the gamepad failed", [this] { env_.gamepad.detach(); });
  step("releasing the gamepad's local interface failed", [this] { env_.gamepad.setLocalUiActive(false); });
  step("stopping the microphone failed", [this] { microphone_->Stop(); });
  step("removing the frame handlers failed", [this] { UnsubscribeFrames(); });
  step("releasing the video surface failed", [] { media::VideoSurfaceRegistry::SetSurfaceHostActive(false); });
}

void SessionPage::FinishTeardown(std::optional<QString> message) {
  if (teardownFinished_) return;
  teardownFinished_ = true;
  cpuImage_->SetSource(nullptr);
  DisposeBitmap(displayedBitmap_);
  std::optional<QString> code;
  if (closedByClient_) code = link_->SessionCode();
  EndSessionLater(std::move(message), std::move(code));
}

void SessionPage::EndSessionLater(std::optional<QString> message, std::optional<QString> code) {
  // Ending destroys this page: never from inside the click or event that led here.
  auto end = env_.endSession;
  QPointer<shell::ShellView> shell = shell_;
  QMetaObject::invokeMethod(
      Dispatcher(),
      [end, shell, message, code] {
        try {
          if (end) end(message, code);
          else if (shell) shell->EndSession(message, code);
        } catch (const std::exception& e) {
          startup::AppLog::Failure("ending the session failed", e);
        }
      },
      Qt::QueuedConnection);
}

void SessionPage::SetUpSalonComponent(const QString& displayName) { env_.salon.setUp(*this, displayName); }

void SessionPage::TearDownSalonComponent() { env_.salon.tearDown(*this); }

void SessionPage::SetSalonView(QWidget* view) {
  if (salonView_) salonView_->deleteLater();
  salonView_ = view;
  if (view) {
    view->setParent(this);
    view->hide();
  }
}

void SessionPage::RememberLastSession() {
  if (lastSessionRemembered_) return;
  lastSessionRemembered_ = true;
  startup::LocalPreferences prefs = startup::LocalPreferences::Load();
  const QString code = link_->SessionCode();
  if (!prefs.HasLastSession || prefs.LastSessionCode != code) {
    startup::LocalPreferences copy = prefs.Clone();
    copy.HasLastSession = true;
    copy.LastSessionCode = code;
    if (!copy.Save()) {
      ReportPreferenceNotSaved();
      return;
    }
  }
  LogSession(QStringLiteral("remembered as the last session"));
}

void SessionPage::ShowMessage(const QString& text) { status_->ShowTransientMessage(text); }

void SessionPage::ReportPreferenceNotSaved() {
  LogSession(QStringLiteral("a preference could not be saved"));
  if (preferenceFailureShown_) return;
  preferenceFailureShown_ = true;
  status_->ShowTransientMessage(PreferenceNotSavedText);
}

void SessionPage::PollTimers() {
  status_->PollTimers();
  options_->PollTimers();
}

bool SessionPage::event(QEvent* event) {
  const bool shown = event->type() == QEvent::Show, hidden = event->type() == QEvent::Hide;
  if (hidden) LogAttachState(false);
  const bool result = shell::SessionPageBase::event(event);
  if (shown) LogAttachState(true);
  return result;
}

void SessionPage::LogAttachState(bool attaching) {
  // Only inside a top-level window, with the two insets the safe area is made of.
  QWidget* top = window();
  if (!top || top == this || !top->isWindow()) return;
  startup::MainActivity* activity = startup::MainActivity::Current();
  const auto insets = activity ? activity->Platform().RootWindowInsets() : std::nullopt;
  const android::Insets bars = insets ? insets->systemBars : android::Insets{};
  LogSession(QStringLiteral("%1, insets top %2 bottom %3")
                 .arg(attaching ? QStringLiteral("attached") : QStringLiteral("detached"))
                 .arg(bars.top)
                 .arg(bars.bottom));
}

void SessionPage::resizeEvent(QResizeEvent* event) {
  shell::SessionPageBase::resizeEvent(event);
  if (salonView_) salonView_->setGeometry(rect());
  LayoutOptionsPanel();
}

// ---- the shell's factory ----

void InstallSessionPage(shell::ShellPageFactories& factories) {
  factories.session = [](shell::ShellView& shell, std::shared_ptr<client::SessionClient> client,
                         const QString& displayName) -> shell::SessionPageBase* {
    return new SessionPage(shell, MakeSessionLink(std::move(client)), displayName);
  };
}

}  // namespace brennix::app::session
