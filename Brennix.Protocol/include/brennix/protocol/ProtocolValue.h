#pragma once
// The generic value layer: a ProtocolValue may hold an object of any protocol
// type; a ProtocolCodec decodes such objects from bytes. The typed accessors test
// the held object's dynamic type (derived types are accepted).
#include <memory>
#include <optional>

#include <QByteArrayView>
#include <QString>

namespace brennix::protocol {

// Base of every object a ProtocolValue can hold.
class ProtocolObject {
 public:
  virtual ~ProtocolObject() = default;
};

class ProtocolValue {
 public:
  ProtocolValue() = default;
  explicit ProtocolValue(std::shared_ptr<const ProtocolObject> object) : object_(std::move(object)) {}

  // True and the held object when there is one; false and null otherwise.
  bool TryGet(std::shared_ptr<const ProtocolObject>& value) const;

  template <class T>
  bool TryGetAs(std::shared_ptr<const T>& value) const {
    std::shared_ptr<const ProtocolObject> held;
    if (TryGet(held)) {
      if (auto typed = std::dynamic_pointer_cast<const T>(held)) {
        value = std::move(typed);
        return true;
      }
    }
    value = nullptr;
    return false;
  }

 private:
  std::shared_ptr<const ProtocolObject> object_;
};

class ProtocolCodec {
 public:
  virtual ~ProtocolCodec() = default;
  // One object from exactly these bytes; false (and null) when they are not one.
  virtual bool Decode(QByteArrayView bytes, std::shared_ptr<const ProtocolObject>& value) const = 0;

  static bool TryDecode(const ProtocolCodec& codec, QByteArrayView bytes, std::shared_ptr<const ProtocolObject>& value);

  // The standard text form of protocol bytes is Base64 (RFC 4648, padded). A
  // missing text or malformed Base64 gives false without asking the codec; what
  // the codec throws is not caught.
  template <class T>
  static bool TryParseAs(const std::optional<QString>& text, const ProtocolCodec& codec,
                         std::shared_ptr<const T>& value) {
    value = nullptr;
    if (!text) return false;
    std::optional<QByteArray> bytes = DecodeText(*text);
    if (!bytes) return false;
    std::shared_ptr<const ProtocolObject> decoded;
    if (!TryDecode(codec, *bytes, decoded)) return false;
    auto typed = std::dynamic_pointer_cast<const T>(decoded);
    if (!typed) return false;
    value = std::move(typed);
    return true;
  }

  // Base64 text to bytes; empty on a format error.
  static std::optional<QByteArray> DecodeText(const QString& text);
  static QString EncodeText(QByteArrayView bytes);
};

}  // namespace brennix::protocol
