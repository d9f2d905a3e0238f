/*
 * Holds a media format as a map from key to a typed value and reads it back by exact type. The two
 * factory functions fill a new format with its mime type and either rate and channel count or
 * width and height. The getters pass through one lookup template, which gives an empty optional
 * instead of failing. ToString walks the same map to make one line of text.
 */
#include "brennix/android/MediaFormat.h"

#include <sstream>

namespace brennix::android {

MediaFormat MediaFormat::CreateAudioFormat(const std::string& mime, int sampleRate, int channelCount) {
  MediaFormat format;
  format.SetString(KeyMime, mime);
  format.SetInteger(KeySampleRate, sampleRate);
  format.SetInteger(KeyChannelCount, channelCount);
  return format;
}

MediaFormat MediaFormat::CreateVideoFormat(const std::string& mime, int width, int height) {
  MediaFormat format;
  format.SetString(KeyMime, mime);
  format.SetInteger(KeyWidth, width);
  format.SetInteger(KeyHeight, height);
  return format;
}

namespace {
// A missing key and a value of another type both give nullopt. Nothing is converted: a value held
// as int32_t is found by GetInteger but not by GetLong.
template <class T>
std::optional<T> Get(const std::map<std::string, MediaFormat::Value>& values, const std::string& key) {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  if (const T* value = std::get_if<T>(&it->second)) return *value;
  return std::nullopt;
}
}  // namespace

std::optional<std::int32_t> MediaFormat::GetInteger(const std::string& key) const {
  return Get<std::int32_t>(values_, key);
}
std::optional<std::int64_t> MediaFormat::GetLong(const std::string& key) const {
  return Get<std::int64_t>(values_, key);
}
std::optional<float> MediaFormat::GetFloat(const std::string& key) const { return Get<float>(values_, key); }
std::optional<std::string> MediaFormat::GetString(const std::string& key) const {
  return Get<std::string>(values_, key);
}
std::optional<std::vector<std::uint8_t>> MediaFormat::GetByteBuffer(const std::string& key) const {
  return Get<std::vector<std::uint8_t>>(values_, key);
}

std::string MediaFormat::ToString() const {
  std::ostringstream out;
  bool first = true;
  for (const auto& [key, value] : values_) {
    if (!first) out << ',';
    first = false;
    out << key << '=';
    std::visit(
        [&out](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // A byte vector has no stream operator, so the branch must be chosen at compile time.
          // Nineteen bytes print as [19 bytes].
          if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) out << '[' << v.size() << " bytes]";
          else out << v;
        },
        value);
  }
  return out.str();
}

}  // namespace brennix::android
