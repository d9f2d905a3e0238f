/*
 * Turns log calls into Android log lines, and recovers the type and message of a caught exception,
 * even from an exception_ptr, for the failure lines.
 */
#include "brennix/runtime/Log.h"

#include <android/log.h>
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace brennix::log {

void WriteLine(Priority priority, std::string_view tag, const std::string& text) {
  // A string_view need not end in a null character, which the C call requires.
  const std::string tagText(tag);
  __android_log_write(static_cast<int>(priority), tagText.c_str(), text.c_str());
}

std::string TypeName(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  // __cxa_demangle allocates with malloc, hence std::free; if it fails, the mangled name is
  // returned.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

void Failure(std::string_view tag, std::string_view text, const std::exception& error) {
  Error(tag, text, ": ", TypeName(error), ": ", error.what());
}

void Failure(std::string_view tag, std::string_view text, const std::exception_ptr& error) {
  try {
    // Rethrowing is how the stored exception's type is recovered; a null pointer must not be
    // rethrown.
    if (error) std::rethrow_exception(error);
    Error(tag, text, ": (no error)");
  } catch (const std::exception& e) {
    Failure(tag, text, e);
  } catch (...) {
    Error(tag, text, ": unknown failure");
  }
}

}  // namespace brennix::log
