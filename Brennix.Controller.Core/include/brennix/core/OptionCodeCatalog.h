#pragma once
// The video option codes the controller knows, with their labels.
#include <vector>

#include <QString>

namespace brennix::core {

struct OptionCodeEntry {
  QString Code;
  QString Label;
  bool operator==(const OptionCodeEntry&) const = default;
};

class OptionCodeCatalog {
 public:
  // The catalogue's own automatic code: the host picks the codec.
  static constexpr const char* AutomaticCode = "auto";

  // In display order: automatic first, then "h264", "hevc", "av1".
  static const std::vector<OptionCodeEntry>& Entries();
  // Canonical form: a codec code in its catalogue spelling; empty, unknown or
  // automatic texts give the automatic code.
  static QString Normalize(const QString& code);
  // The label of a known code; an unknown code shows as itself, trimmed.
  static QString GetLabel(const QString& code);
};

}  // namespace brennix::core
