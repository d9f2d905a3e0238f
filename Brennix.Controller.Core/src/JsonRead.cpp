/*
 * Reads typed members out of parsed JSON objects and throws JsonShapeError when a value has the
 * wrong type, where Qt's own toString() or toInt() would quietly return a default. A member is
 * looked up first, then its type is checked, then it is converted. Fallbacks stand in for an
 * absent member, not for a malformed one.
 */
#include "brennix/core/JsonRead.h"

#include <cmath>
#include <limits>

namespace brennix::core::json {
namespace {
// The message carries the key and the problem but not the value, since callers write it to the
// log.
[[noreturn]] void Fail(const QString& key, const char* what) {
  throw JsonShapeError("member '" + key.toStdString() + "' " + what);
}
const QJsonValue Member(const QJsonObject& object, const QString& key) { return object.value(key); }
}  // namespace

QJsonObject Object(const QJsonValue& value) {
  if (!value.isObject()) throw JsonShapeError("an object was expected");
  return value.toObject();
}

QJsonObject Object(const QJsonObject& object, const QString& key) {
  const QJsonValue v = Member(object, key);
  if (!v.isObject()) Fail(key, "is not an object");
  return v.toObject();
}

QString String(const QJsonObject& object, const QString& key) {
  const QJsonValue v = Member(object, key);
  if (!v.isString()) Fail(key, "is not a string");
  return v.toString();
}

std::optional<QString> OptionalString(const QJsonObject& object, const QString& key) {
  const QJsonValue v = Member(object, key);
  // Null counts as absent here; Bool and Int64 throw on null even when a fallback is given.
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isString()) Fail(key, "is not a string");
  return v.toString();
}

bool Bool(const QJsonObject& object, const QString& key, std::optional<bool> fallback) {
  const QJsonValue v = Member(object, key);
  if (v.isUndefined() && fallback) return *fallback;
  if (!v.isBool()) Fail(key, "is not a boolean");
  return v.toBool();
}

qint64 Int64(const QJsonObject& object, const QString& key, std::optional<qint64> fallback) {
  const QJsonValue v = Member(object, key);
  if (v.isUndefined() && fallback) return *fallback;
  if (!v.isDouble()) Fail(key, "is not a number");
  const double d = v.toDouble();
  // Integers beyond 2^53 are not exact in JSON numbers.
  if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) Fail(key, "is not an integer");
  return static_cast<qint64>(d);
}

int Int(const QJsonObject& object, const QString& key, std::optional<int> fallback) {
  // The fallback is widened so that it takes the same path as a read value. 3000000000 passes
  // Int64 but fails the range check below.
  const qint64 value = Int64(object, key, fallback ? std::optional<qint64>(*fallback) : std::nullopt);
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) Fail(key, "is out of range");
  return static_cast<int>(value);
}

QJsonArray Array(const QJsonObject& object, const QString& key, bool required) {
  const QJsonValue v = Member(object, key);
  // An absent optional array reads as empty, while a null or any other type still throws.
  if (v.isUndefined() && !required) return {};
  if (!v.isArray()) Fail(key, "is not an array");
  return v.toArray();
}

}  // namespace brennix::core::json
