#include "brennix/app/NativeVideoDecoder.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "brennix/runtime/Log.h"

namespace brennix::app {
namespace {

constexpr char kTag[] = "Brennix";
constexpr int kExpectedVersion = 1;

using VersionFn = std::int32_t (*)();
using PropertyFn = int (*)(const char*, char*);

struct Binding {
  std::once_flag once;
  QString libraryName = QStringLiteral("libzorv.so");
  void* handle = nullptr;
  VersionFn version = nullptr;
  PropertyFn property = nullptr;
  bool probe = false;
};

Binding& Library() {
  static Binding binding;
  return binding;
}

void Probe(Binding& b) {
  b.handle = ::dlopen(b.libraryName.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
  if (!b.handle) {
    const char* error = ::dlerror();
    log::Info(kTag, "native decoder library not loaded: ", error ? error : "unknown error");
    return;
  }
  b.version = reinterpret_cast<VersionFn>(::dlsym(b.handle, "zorv_version"));
  b.property = reinterpret_cast<PropertyFn>(::dlsym(b.handle, "zorv_propriete"));
  if (!b.version) {
    log::Info(kTag, "native decoder library has no zorv_version export");
    return;
  }
  const std::int32_t version = b.version();
  if (version == kExpectedVersion) {
    log::Info(kTag, "native decoder library version ", version);
    b.probe = true;
  } else {
    log::Info(kTag, "native decoder library version ", version, " found, ", kExpectedVersion, " expected");
  }
}

bool ProbeValue() {
  Binding& b = Library();
  std::call_once(b.once, [&b] { Probe(b); });
  return b.probe;
}

}  // namespace

void NativeVideoDecoder::SetLibraryNameForTests(const QString& name) { Library().libraryName = name; }

QString NativeVideoDecoder::GetSystemProperty(const QString& name) {
  if (!ProbeValue()) return {};
  PropertyFn property = Library().property;
  if (!property) return {};
  try {
    char buffer[96];
    std::memset(buffer, 0, sizeof buffer);
    const QByteArray key = name.toUtf8();
    int length = property(key.constData(), buffer);
    if (length <= 0) return {};
    if (length > 92) length = 92;
    return QString::fromUtf8(buffer, length).trimmed();
  } catch (...) {
    return {};
  }
}

bool NativeVideoDecoder::IsDisabledByProperty() {
  return GetSystemProperty(QString::fromLatin1(SwitchProperty)) == DisableWord;
}

bool NativeVideoDecoder::IsAvailable() { return ProbeValue() && !IsDisabledByProperty(); }

}  // namespace brennix::app
