#pragma once
// What the gamepad bridge uses of a session: the input senders, the host's
// pointer area and link label, and the host's rumble feedback. SessionClient is
// reached through GamepadClientFor; tests put a recording fake in its place.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "brennix/core/GamepadReport.h"

namespace brennix::client {
class SessionClient;
}

namespace brennix::app::gamepad {

class IGamepadClient {
 public:
  using FeedbackHandler = std::function<void(const core::GamepadFeedback&)>;

  virtual ~IGamepadClient() = default;
  // The session this stands for: attaching the same session twice is one attachment.
  virtual const void* Identity() const { return this; }

  virtual void SendGamepadMessage(const core::GamepadMessage& message) = 0;
  virtual void SendMouseMove(std::int32_t x, std::int32_t y) = 0;
  virtual void SendMouseButton(std::int32_t button, bool pressed) = 0;
  virtual void SendMouseWheel(std::int32_t delta) = 0;
  virtual void SendKey(std::int32_t virtualKey, bool down) = 0;
  virtual std::int32_t PointerAreaWidth() const = 0;
  virtual std::int32_t PointerAreaHeight() const = 0;
  virtual std::optional<QString> LinkLabel() const = 0;
  // The handler may be called on any thread until RemoveFeedbackHandler returns.
  virtual std::uint64_t AddFeedbackHandler(FeedbackHandler handler) = 0;
  virtual void RemoveFeedbackHandler(std::uint64_t token) = 0;
};

// A view of `client` for the bridge; the client must outlive the attachment
// (the session page detaches before it disposes the client).
std::shared_ptr<IGamepadClient> GamepadClientFor(client::SessionClient& client);

}  // namespace brennix::app::gamepad
