#pragma once
// Strict reads of JSON answers and files: a member of the wrong type, a
// fractional or out-of-range integer, or a missing required member throws
// JsonShapeError; unknown members are ignored.
#include <optional>
#include <stdexcept>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace brennix::core {

class JsonShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json {
QJsonObject Object(const QJsonValue& value);
QJsonObject Object(const QJsonObject& object, const QString& key);
QString String(const QJsonObject& object, const QString& key);
// Absent or null -> nullopt.
std::optional<QString> OptionalString(const QJsonObject& object, const QString& key);
bool Bool(const QJsonObject& object, const QString& key, std::optional<bool> fallback = std::nullopt);
int Int(const QJsonObject& object, const QString& key, std::optional<int> fallback = std::nullopt);
qint64 Int64(const QJsonObject& object, const QString& key, std::optional<qint64> fallback = std::nullopt);
QJsonArray Array(const QJsonObject& object, const QString& key, bool required = true);
}  // namespace json

}  // namespace brennix::core
