#pragma once
#include <QString>

namespace brennix::core {

// Display text of a session client's connection state (0..8; any other value
// reads as an unknown state with its number).
class ConnectionStateText {
 public:
  static QString Get(int state);
};

}  // namespace brennix::core
