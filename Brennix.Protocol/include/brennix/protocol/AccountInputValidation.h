#pragma once
// Checks of what the user types on the account page. A result without a value
// means acceptable; otherwise it holds the message to show.
#include <optional>

#include <QString>

namespace brennix::protocol {

class AccountInputValidation {
 public:
  static constexpr int MinPasswordLength = 10;  // characters (code points)
  static constexpr int MaxPasswordLength = 128;
  static constexpr int MaxEmailLength = 254;

  static std::optional<QString> ValidateEmail(const QString& text);
  // Rules for a new password: at least 10 characters, at most 128, not only spaces.
  static std::optional<QString> ValidatePassword(const QString& text);
};

}  // namespace brennix::protocol
