#pragma once
// The session client's connection states and their display texts: one table that
// the client takes its state numbers from and the pages their texts.
#include <array>
#include <cstdint>

#include <QString>

namespace brennix::core {

struct ConnectionStates {
  static constexpr std::int32_t Created = 0;          // made, not started
  static constexpr std::int32_t Resolving = 1;        // asking the server for the host's endpoint
  static constexpr std::int32_t Connecting = 2;       // the TCP connect
  static constexpr std::int32_t Authenticating = 3;   // the handshake
  static constexpr std::int32_t WaitingForVideo = 4;  // set up, no frame yet
  static constexpr std::int32_t Streaming = 5;        // video arrives
  static constexpr std::int32_t Disconnecting = 6;    // orderly close sent
  static constexpr std::int32_t Stalled = 7;          // no frame for half the inactivity limit
  static constexpr std::int32_t Ended = 8;            // final

  struct Entry {
    std::int32_t State;
    const char* Text;
  };
  static constexpr std::array<Entry, 9> Table = {{
      {Created, "Starting"},
      {Resolving, "Finding the host"},
      {Connecting, "Connecting"},
      {Authenticating, "Signing in to the host"},
      {WaitingForVideo, "Waiting for video"},
      {Streaming, "Streaming"},
      {Disconnecting, "Disconnecting"},
      {Stalled, "Connection stalled"},
      {Ended, "Disconnected"},
  }};
};

// Display text of a connection state; any value outside the table reads as an
// unknown state with its number.
class ConnectionStateText {
 public:
  static QString Get(int state);
};

}  // namespace brennix::core
