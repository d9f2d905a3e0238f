#pragma once
// The client library's logger, handed to the audio output the application makes
// so that its warning lines carry the client's tag.
#include <string>
#include <string_view>

namespace brennix::client {

class ClientLogger {
 public:
  explicit ClientLogger(std::string tag = "Client") : tag_(std::move(tag)) {}
  const std::string& Tag() const { return tag_; }
  // Writes `messageTemplate` with its first "{...}" placeholder replaced by `argument`
  // (appended when the template has none).
  void Log(std::string_view messageTemplate, std::string_view argument) const;
  void Log(std::string_view message) const;

 private:
  std::string tag_;
};

}  // namespace brennix::client
