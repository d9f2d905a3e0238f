// System properties on Linux: a key=value file named by BRENNIX_PROPERTIES_FILE,
// then the environment. Lives in the libandroid stand-in because on the device it
// is part of libc, which needs no stand-in of its own.
#include <sys/system_properties.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

bool FromFile(const char* name, std::string& value) {
  const char* path = std::getenv("BRENNIX_PROPERTIES_FILE");
  if (!path || !*path) return false;
  FILE* file = std::fopen(path, "r");
  if (!file) return false;
  bool found = false;
  char line[1024];
  while (std::fgets(line, sizeof line, file)) {
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    if (Trim(text.substr(0, equals)) != name) continue;
    value = Trim(text.substr(equals + 1));
    found = true;  // the last line for a key wins, as a later setprop would
  }
  std::fclose(file);
  return found;
}

bool FromEnvironment(const char* name, std::string& value) {
  if (const char* exact = std::getenv(name)) {
    value = exact;
    return true;
  }
  std::string mangled(name);
  for (char& c : mangled) {
    if (c == '.' || c == '-') c = '_';
    else c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (const char* env = std::getenv(mangled.c_str())) {
    value = env;
    return true;
  }
  return false;
}

}  // namespace

extern "C" int __system_property_get(const char* name, char* value) {
  if (!value) return 0;
  value[0] = '\0';
  if (!name || !*name) return 0;
  std::string found;
  if (!FromFile(name, found) && !FromEnvironment(name, found)) return 0;
  size_t length = found.size() < PROP_VALUE_MAX - 1 ? found.size() : PROP_VALUE_MAX - 1;
  std::memcpy(value, found.data(), length);
  value[length] = '\0';
  return static_cast<int>(length);
}
