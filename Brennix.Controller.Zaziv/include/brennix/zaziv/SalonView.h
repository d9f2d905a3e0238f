#pragma once
// The salon's panel, laid over the session's video. It shows the session's host
// and state and the salon's actions; the controller drives it. Its clips play
// only through SoundPlayer. UI thread only.
#include <memory>

#include <QFrame>
#include <QList>
#include <QMarginsF>
#include <QString>

#include "brennix/zaziv/ISalonSoundPlayer.h"
#include "brennix/zaziv/SalonSessionInfo.h"

class QBoxLayout;
class QLabel;
class QPushButton;

namespace brennix::zaziv {

// The panel's actions, in the order they are listed.
enum class SalonAction : int {
  ReturnToVideo = 0,
  LeaveSession = 1,
};

class SalonView : public QFrame {
  Q_OBJECT
 public:
  static constexpr int TelevisionLayout = 0;
  static constexpr int TouchLayout = 2;

  // layout: TelevisionLayout, or TouchLayout (any other value reads as touch).
  explicit SalonView(int layout, QWidget* parent = nullptr);
  ~SalonView() override;

  int Layout() const { return layout_; }
  bool IsTelevision() const { return layout_ == TelevisionLayout; }

  std::shared_ptr<ISalonSoundPlayer> SoundPlayer() const { return soundPlayer_; }
  void SetSoundPlayer(std::shared_ptr<ISalonSoundPlayer> player) { soundPlayer_ = std::move(player); }

  // The display cutout's safe insets in device-independent units (left, top,
  // right, bottom); the content keeps clear of them.
  void SetSafeInsets(const QMarginsF& insets);
  QMarginsF SafeInsets() const { return insets_; }

  // ---- driven by the controller ----
  void ShowSession(const SalonSessionInfo& info);
  void SetStateText(const QString& text);
  int ActionCount() const { return static_cast<int>(actions_.size()); }
  SalonAction ActionAt(int index) const;
  int Selection() const { return selection_; }
  // Clamped to the list; moves the keyboard focus along when the panel has it.
  void SetSelection(int index);
  void FocusSelection();
  // Plays through SoundPlayer; nothing without one.
  void Play(SalonClip clip);

  QString TitleText() const;
  QString DetailText() const;
  QString StateText() const;
  QPushButton* ActionButton(int index) const;

 signals:
  void SizeChanged(QSize size);
  // A touch or click on an action.
  void ActionChosen(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildTelevision();
  void BuildTouch();
  void AddTexts(QBoxLayout* into);
  QPushButton* MakeActionButton(SalonAction action, const QString& text);
  void ApplyMargins();

  const int layout_;
  std::shared_ptr<ISalonSoundPlayer> soundPlayer_;
  QMarginsF insets_;
  QFrame* card_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* detail_ = nullptr;
  QLabel* state_ = nullptr;
  QList<QPushButton*> buttons_;
  QList<SalonAction> actions_;
  int selection_ = 0;
};

}  // namespace brennix::zaziv
