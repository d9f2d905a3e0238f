// AMediaFormat: an ordered, typed key/value record.
#include "MediaFormat.h"

#include <cstring>

// Implements the NDK format calls on AMediaFormat, a small vector of typed entries searched by
// key. Setters go through Slot, which reuses an entry or appends one, and getters go through Find
// and succeed only when the stored type matches. A key therefore appears once, keeps the place of
// its first setting and holds the type of its last. Describe turns the entries into text for
// AMediaFormat_toString and for the codec's log of configure attempts.
const char* AMEDIAFORMAT_KEY_MIME = "mime";
const char* AMEDIAFORMAT_KEY_WIDTH = "width";
const char* AMEDIAFORMAT_KEY_HEIGHT = "height";
const char* AMEDIAFORMAT_KEY_MAX_INPUT_SIZE = "max-input-size";
const char* AMEDIAFORMAT_KEY_MAX_WIDTH = "max-width";
const char* AMEDIAFORMAT_KEY_MAX_HEIGHT = "max-height";
const char* AMEDIAFORMAT_KEY_COLOR_FORMAT = "color-format";

const AMediaFormat::Entry* AMediaFormat::Find(const char* key) const {
  if (!key) return nullptr;
  for (const Entry& entry : entries) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// Changes the type but leaves the other value fields as they were; the getters' type check keeps
// such leftovers from being read. The reference holds only until the next append, which may move
// the entries.
AMediaFormat::Entry& AMediaFormat::Slot(const char* key, Type type) {
  for (Entry& entry : entries) {
    if (entry.key == key) {
      entry.type = type;
      return entry;
    }
  }
  entries.push_back(Entry{key, type, 0, {}, {0, 0, 0, 0}});
  return entries.back();
}

std::string AMediaFormat::Describe() const {
  std::string out;
  for (const Entry& entry : entries) {
    if (!out.empty()) out += ',';
    out += entry.key;
    out += '=';
    switch (entry.type) {
      case Type::Int32:
      case Type::Int64: out += std::to_string(entry.number); break;
      case Type::String: out += entry.text; break;
      case Type::Rect:
        // Spaces part the four numbers because commas part the entries: crop=0 0 1919 1079.
        out += std::to_string(entry.rect[0]) + ' ' + std::to_string(entry.rect[1]) + ' ' +
               std::to_string(entry.rect[2]) + ' ' + std::to_string(entry.rect[3]);
        break;
    }
  }
  return out;
}

namespace brennix::ndk {
// The caller owns the copy. The cached description stays behind, as AMediaFormat_toString rebuilds
// it on each call.
AMediaFormat* CopyFormat(const AMediaFormat& format) {
  auto* copy = new AMediaFormat;
  copy->entries = format.entries;
  return copy;
}
}  // namespace brennix::ndk

extern "C" {

AMediaFormat* AMediaFormat_new(void) { return new AMediaFormat; }

media_status_t AMediaFormat_delete(AMediaFormat* format) {
  // Deleting null does nothing in C++, so it needs no check.
  delete format;
  return AMEDIA_OK;
}

const char* AMediaFormat_toString(AMediaFormat* format) {
  if (!format) return "";
  // Kept in the format because the caller gets a bare pointer, valid until the next call on this
  // format or its deletion.
  format->description = format->Describe();
  return format->description.c_str();
}

bool AMediaFormat_getInt32(AMediaFormat* format, const char* name, int32_t* out) {
  const AMediaFormat::Entry* entry = format ? format->Find(name) : nullptr;
  // Int32 and Int64 are not converted into each other: a key set as Int64 is refused here even if
  // its value would fit. On failure out keeps its old value.
  if (!entry || entry->type != AMediaFormat::Type::Int32 || !out) return false;
  *out = static_cast<int32_t>(entry->number);
  return true;
}

bool AMediaFormat_getInt64(AMediaFormat* format, const char* name, int64_t* out) {
  const AMediaFormat::Entry* entry = format ? format->Find(name) : nullptr;
  if (!entry || entry->type != AMediaFormat::Type::Int64 || !out) return false;
  *out = entry->number;
  return true;
}

// The pointer leads into the stored entry, so it must not be used after this key is set again,
// another key is added or the format is deleted.
bool AMediaFormat_getString(AMediaFormat* format, const char* name, const char** out) {
  const AMediaFormat::Entry* entry = format ? format->Find(name) : nullptr;
  if (!entry || entry->type != AMediaFormat::Type::String || !out) return false;
  *out = entry->text.c_str();
  return true;
}

bool AMediaFormat_getRect(AMediaFormat* format, const char* name, int32_t* left, int32_t* top, int32_t* right,
                          int32_t* bottom) {
  const AMediaFormat::Entry* entry = format ? format->Find(name) : nullptr;
  if (!entry || entry->type != AMediaFormat::Type::Rect || !left || !top || !right || !bottom) return false;
  *left = entry->rect[0];
  *top = entry->rect[1];
  *right = entry->rect[2];
  *bottom = entry->rect[3];
  return true;
}

void AMediaFormat_setInt32(AMediaFormat* format, const char* name, int32_t value) {
  if (format && name) format->Slot(name, AMediaFormat::Type::Int32).number = value;
}

void AMediaFormat_setInt64(AMediaFormat* format, const char* name, int64_t value) {
  if (format && name) format->Slot(name, AMediaFormat::Type::Int64).number = value;
}

void AMediaFormat_setString(AMediaFormat* format, const char* name, const char* value) {
  // Null becomes empty text, since assigning a null pointer to a std::string is undefined.
  if (format && name) format->Slot(name, AMediaFormat::Type::String).text = value ? value : "";
}

void AMediaFormat_setRect(AMediaFormat* format, const char* name, int32_t left, int32_t top, int32_t right,
                          int32_t bottom) {
  if (!format || !name) return;
  AMediaFormat::Entry& entry = format->Slot(name, AMediaFormat::Type::Rect);
  entry.rect[0] = left;
  entry.rect[1] = top;
  entry.rect[2] = right;
  entry.rect[3] = bottom;
}

}  // extern "C"
