#pragma once
// The session the salon is shown in, as the page hands it to the controller.
#include <optional>

#include <QString>
#include <QUuid>

namespace brennix::zaziv {

class SalonSessionInfo {
 public:
  SalonSessionInfo(QString code, QString displayName, std::optional<QString> invitation = std::nullopt,
                   QUuid salonId = QUuid())
      : code_(std::move(code)),
        displayName_(std::move(displayName)),
        invitation_(std::move(invitation)),
        salonId_(salonId) {}

  const QString& Code() const { return code_; }
  const QString& DisplayName() const { return displayName_; }
  // Left empty by a session opened from this device.
  const std::optional<QString>& Invitation() const { return invitation_; }
  // All zero for a session opened from this device.
  const QUuid& SalonId() const { return salonId_; }

  bool operator==(const SalonSessionInfo&) const = default;

 private:
  QString code_;
  QString displayName_;
  std::optional<QString> invitation_;
  QUuid salonId_;
};

}  // namespace brennix::zaziv
