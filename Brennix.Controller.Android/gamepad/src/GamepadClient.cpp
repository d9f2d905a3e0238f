/*
 * Adapts a session client to the IGamepadClient interface, so gamepad code can send input, read
 * the pointer area and subscribe to feedback without knowing the session type. Each call is passed
 * straight through, and the adapter holds no state beyond its reference to the session.
 */
#include "brennix/app/gamepad/GamepadClient.h"

#include "brennix/client/SessionClient.h"

namespace brennix::app::gamepad {
namespace {
class SessionGamepadClient final : public IGamepadClient {
 public:
  explicit SessionGamepadClient(client::SessionClient& client) : client_(client) {}
  // The session's address rather than the adapter's, so two adapters made for one session report
  // the same identity.
  const void* Identity() const override { return &client_; }
  void SendGamepadMessage(const core::GamepadMessage& message) override { client_.SendGamepadMessage(message); }
  void SendMouseMove(std::int32_t x, std::int32_t y) override { client_.SendMouseMove(x, y); }
  void SendMouseButton(std::int32_t button, bool pressed) override { client_.SendMouseButton(button, pressed); }
  void SendMouseWheel(std::int32_t delta) override { client_.SendMouseWheel(delta); }
  void SendKey(std::int32_t virtualKey, bool down) override { client_.SendKey(virtualKey, down); }
  std::int32_t PointerAreaWidth() const override { return client_.PointerAreaWidth(); }
  std::int32_t PointerAreaHeight() const override { return client_.PointerAreaHeight(); }
  std::optional<QString> LinkLabel() const override { return client_.LinkLabel(); }
  std::uint64_t AddFeedbackHandler(FeedbackHandler handler) override {
    return client_.GamepadFeedbackReceived.Add(std::move(handler));
  }
  void RemoveFeedbackHandler(std::uint64_t token) override { client_.GamepadFeedbackReceived.Remove(token); }

 private:
  // Not owned. The shared pointer from GamepadClientFor keeps only the adapter alive, so the
  // session must outlive it.
  client::SessionClient& client_;
};
}  // namespace

std::shared_ptr<IGamepadClient> GamepadClientFor(client::SessionClient& client) {
  return std::make_shared<SessionGamepadClient>(client);
}

}  // namespace brennix::app::gamepad
