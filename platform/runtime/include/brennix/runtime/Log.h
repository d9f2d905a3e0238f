#pragma once
// Logging facade of the C++ side. Lines go where the Android log would (the
// log library, which on Linux writes stderr and a test sink), under a tag.
//
//   log::Info("Session", "connected to ", code, " in ", ms, " ms");
//   log::Failure("Session", "connect failed", error);   // "connect failed: Type: message"
//
// Never pass a secret, token or password: there is no redaction after the fact.
#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

namespace brennix::log {

// The application's tag: every line of the application and of its platform
// stand-ins goes under it.
inline constexpr std::string_view AppTag = "Brennix";

enum class Priority { Verbose = 2, Debug = 3, Info = 4, Warn = 5, Error = 6 };

void WriteLine(Priority priority, std::string_view tag, const std::string& text);

namespace detail {
inline void Append(std::ostringstream& out, const QString& value) { out << value.toStdString(); }
inline void Append(std::ostringstream& out, const QByteArray& value) { out << value.toStdString(); }
inline void Append(std::ostringstream& out, bool value) { out << (value ? "true" : "false"); }
template <class T>
void Append(std::ostringstream& out, const T& value) {
  out << value;
}
}  // namespace detail

template <class... Parts>
std::string Concat(const Parts&... parts) {
  std::ostringstream out;
  (detail::Append(out, parts), ...);
  return out.str();
}

template <class... Parts>
void Write(Priority priority, std::string_view tag, const Parts&... parts) {
  WriteLine(priority, tag, Concat(parts...));
}
template <class... Parts>
void Debug(std::string_view tag, const Parts&... parts) {
  Write(Priority::Debug, tag, parts...);
}
template <class... Parts>
void Info(std::string_view tag, const Parts&... parts) {
  Write(Priority::Info, tag, parts...);
}
template <class... Parts>
void Warn(std::string_view tag, const Parts&... parts) {
  Write(Priority::Warn, tag, parts...);
}
template <class... Parts>
void Error(std::string_view tag, const Parts&... parts) {
  Write(Priority::Error, tag, parts...);
}

// A line written from a caught failure: the fixed text, then the failure's type
// name and message.
void Failure(std::string_view tag, std::string_view text, const std::exception& error);
void Failure(std::string_view tag, std::string_view text, const std::exception_ptr& error);

// Readable type name of an exception object (demangled).
std::string TypeName(const std::exception& error);

}  // namespace brennix::log
