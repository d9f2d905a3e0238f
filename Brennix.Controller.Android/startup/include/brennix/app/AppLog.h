#pragma once
// The application's log: every line under the one 7-character application tag.
// Ordinary lines at Info; lines from a caught failure at Warn with the failure's
// type name and message after the fixed text. Never pass a secret.
#include <exception>
#include <string_view>

#include "brennix/runtime/Log.h"

namespace brennix::app {

inline constexpr std::string_view AppLogTag = "Brennix";

struct AppLog {
  template <class... Parts>
  static void Info(const Parts&... parts) {
    log::Info(AppLogTag, parts...);
  }
  template <class... Parts>
  static void Error(const Parts&... parts) {
    log::Warn(AppLogTag, parts...);
  }
  static void Failure(std::string_view text, const std::exception& error) { log::Failure(AppLogTag, text, error); }
  static void Failure(std::string_view text, const std::exception_ptr& error) { log::Failure(AppLogTag, text, error); }
};

}  // namespace brennix::app
