#include "brennix/protocol/ProtocolValue.h"

#include <QByteArray>

namespace brennix::protocol {

bool ProtocolValue::TryGet(std::shared_ptr<const ProtocolObject>& value) const {
  value = object_;
  return value != nullptr;
}

bool ProtocolCodec::TryDecode(const ProtocolCodec& codec, QByteArrayView bytes,
                              std::shared_ptr<const ProtocolObject>& value) {
  value = nullptr;
  if (!codec.Decode(bytes, value)) {
    value = nullptr;
    return false;
  }
  return value != nullptr;
}

std::optional<QByteArray> ProtocolCodec::DecodeText(const QString& text) {
  // Padded form only: the decoder alone would accept a missing '='.
  if (text.size() % 4 != 0) return std::nullopt;
  QByteArray::FromBase64Result result =
      QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // toLatin1 turns characters beyond Latin-1 into '?', which the strict decoder
  // rejects; a text with such characters is malformed either way.
  if (!result) return std::nullopt;
  return std::move(result.decoded);
}

QString ProtocolCodec::EncodeText(QByteArrayView bytes) { return QString::fromLatin1(bytes.toByteArray().toBase64()); }

}  // namespace brennix::protocol
