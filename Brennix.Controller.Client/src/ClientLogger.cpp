/*
 * Writes warnings under the logger's tag, putting the argument in place of the first brace pair:
 * "took {Ms} ms" with "5" gives "took 5 ms".
 */
#include "brennix/client/ClientLogger.h"

#include "brennix/runtime/Log.h"

namespace brennix::client {

void ClientLogger::Log(std::string_view messageTemplate, std::string_view argument) const {
  std::string text(messageTemplate);
  const auto open = text.find('{');
  const auto close = open == std::string::npos ? std::string::npos : text.find('}', open);
  if (close != std::string::npos) {
    text.replace(open, close - open + 1, argument);
  } else {
    // Without a complete pair the argument still reaches the log, after a space.
    text.append(" ").append(argument);
  }
  log::Warn(tag_, text);
}

void ClientLogger::Log(std::string_view message) const { log::Warn(tag_, std::string(message)); }

}  // namespace brennix::client
