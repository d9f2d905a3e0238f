/*
 * Every setter writes into one ordered map, replacing the key's earlier value together with its
 * type, and the getters read it back by exact type. Writer and reader therefore have to agree on
 * the type of a key as well as on its spelling. The setters check neither keys nor ranges, and the
 * class holds no lock, so a format that is changed while other threads use it needs guarding
 * outside.
 */
#pragma once
// The framework's media format: typed values under string keys.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brennix::android {

class MediaFormat {
 public:
  // Any string is accepted as a key; these constants keep both sides on one spelling, since a
  // mistyped key just reads as absent.
  static inline const std::string KeyMime = "mime";
  static inline const std::string KeySampleRate = "sample-rate";
  static inline const std::string KeyChannelCount = "channel-count";
  static inline const std::string KeyBitRate = "bitrate";
  static inline const std::string KeyPcmEncoding = "pcm-encoding";
  static inline const std::string KeyMaxInputSize = "max-input-size";
  static inline const std::string KeyWidth = "width";
  static inline const std::string KeyHeight = "height";
  static inline const std::string KeyMaxWidth = "max-width";
  static inline const std::string KeyMaxHeight = "max-height";
  static inline const std::string KeyStride = "stride";
  static inline const std::string KeySliceHeight = "slice-height";
  static inline const std::string KeyColorFormat = "color-format";
  static inline const std::string KeyLowLatency = "low-latency";
  static inline const std::string KeyPriority = "priority";
  static inline const std::string KeyOperatingRate = "operating-rate";
  static inline const std::string KeyFrameRate = "frame-rate";
  static inline const std::string KeyCropLeft = "crop-left";
  static inline const std::string KeyCropTop = "crop-top";
  static inline const std::string KeyCropRight = "crop-right";
  static inline const std::string KeyCropBottom = "crop-bottom";
  static inline const std::string MimeOpus = "audio/opus";
  static inline const std::string MimeAvc = "video/avc";
  static inline const std::string MimeHevc = "video/hevc";
  static inline const std::string MimeAv1 = "video/av01";
  // Numbered like Android's AudioFormat encodings. They are not sample sizes, although 2 and 4
  // happen to equal the bytes of a 16-bit and a float sample.
  static constexpr int EncodingPcm16Bit = 2;
  static constexpr int EncodingPcmFloat = 4;

  using Value = std::variant<std::int32_t, std::int64_t, float, std::string, std::vector<std::uint8_t>>;

  static MediaFormat CreateAudioFormat(const std::string& mime, int sampleRate, int channelCount);
  static MediaFormat CreateVideoFormat(const std::string& mime, int width, int height);

  // True whatever the type held, so a typed getter can still return nullopt for a key that is
  // present.
  bool ContainsKey(const std::string& key) const { return values_.count(key) != 0; }
  void SetInteger(const std::string& key, std::int32_t value) { values_[key] = value; }
  // The parameter type picks the variant's alternative: 5 set here is held as a 64-bit value, and
  // GetInteger finds none.
  void SetLong(const std::string& key, std::int64_t value) { values_[key] = value; }
  void SetFloat(const std::string& key, float value) { values_[key] = value; }
  void SetString(const std::string& key, std::string value) { values_[key] = std::move(value); }
  void SetByteBuffer(const std::string& key, std::vector<std::uint8_t> value) { values_[key] = std::move(value); }
  // Removing an absent key does nothing.
  void RemoveKey(const std::string& key) { values_.erase(key); }

  // The value of that key and type, else nullopt (a key of another type too).
  std::optional<std::int32_t> GetInteger(const std::string& key) const;
  std::optional<std::int64_t> GetLong(const std::string& key) const;
  std::optional<float> GetFloat(const std::string& key) const;
  std::optional<std::string> GetString(const std::string& key) const;
  std::optional<std::vector<std::uint8_t>> GetByteBuffer(const std::string& key) const;
  // The fallback also covers a key held with another type: a width stored by SetLong as 1280 and
  // read with fallback 0 gives 0.
  std::int32_t GetInteger(const std::string& key, std::int32_t fallback) const {
    return GetInteger(key).value_or(fallback);
  }

  // A reference into this object: it shows later changes and must not outlive the format.
  const std::map<std::string, Value>& Values() const { return values_; }
  // "key=value,..." in key order, for logs and tests.
  std::string ToString() const;

 private:
  std::map<std::string, Value> values_;
};

}  // namespace brennix::android
