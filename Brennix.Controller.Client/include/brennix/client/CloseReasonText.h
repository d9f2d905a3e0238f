#pragma once
// The plain sentence for why a session ended. A Close the host sent speaks for
// the host (its reason 4 means it could not read this device's message); every
// other end is what this device, the server or the link decided (reason 4 means
// the host's message could not be read here). Never a bare number.
#include <cstdint>

#include <QString>

namespace brennix::client {

QString CloseReasonText(std::int32_t reason, bool sentByHost);

}  // namespace brennix::client
