#pragma once
// The application's log: every line under the application's tag (log::AppTag).
// Ordinary lines at Info; lines from a caught failure at Warn with the failure's
// type name and message after the fixed text. Never pass a secret.
#include <exception>
#include <string_view>

#include "brennix/runtime/Log.h"

namespace brennix::app::startup {

struct AppLog {
  template <class... Parts>
  static void Info(const Parts&... parts) {
    log::Info(log::AppTag, parts...);
  }
  template <class... Parts>
  static void Error(const Parts&... parts) {
    log::Warn(log::AppTag, parts...);
  }
  static void Failure(std::string_view text, const std::exception& error) { log::Failure(log::AppTag, text, error); }
  static void Failure(std::string_view text, const std::exception_ptr& error) {
    log::Failure(log::AppTag, text, error);
  }
};

}  // namespace brennix::app::startup
