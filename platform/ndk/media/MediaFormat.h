// The media format record shared by the codec backends of the stand-in.
#pragma once

#include <media/NdkMediaFormat.h>

#include <cstdint>
#include <string>
#include <vector>

struct AMediaFormat {
  enum class Type { Int32, Int64, String, Rect };
  struct Entry {
    std::string key;
    Type type = Type::Int32;
    int64_t number = 0;
    std::string text;
    int32_t rect[4] = {0, 0, 0, 0};
  };
  std::vector<Entry> entries;  // in the order of first setting
  std::string description;

  const Entry* Find(const char* key) const;
  Entry& Slot(const char* key, Type type);
  // "key=value,key=value" in setting order.
  std::string Describe() const;
};

namespace brennix::ndk {
AMediaFormat* CopyFormat(const AMediaFormat& format);
}
