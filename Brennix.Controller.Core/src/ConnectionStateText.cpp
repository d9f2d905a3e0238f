/*
 * Turns a numeric connection state into display text by indexing a table directly, with a
 * compile-time check that each row sits at the index of its own state and a numbered fallback
 * outside it.
 */
#include "brennix/core/ConnectionStateText.h"

namespace brennix::core {

static_assert(
    [] {
      for (std::size_t i = 0; i < ConnectionStates::Table.size(); ++i) {
        if (ConnectionStates::Table[i].State != static_cast<std::int32_t>(i)) return false;
      }
      return true;
    }(),
    "the table is indexed by state");

QString ConnectionStateText::Get(int state) {
  if (state >= 0 && state < static_cast<int>(ConnectionStates::Table.size()))
    return QString::fromLatin1(ConnectionStates::Table[static_cast<std::size_t>(state)].Text);
  return QStringLiteral("Unknown state (%1)").arg(state);
}

}  // namespace brennix::core
