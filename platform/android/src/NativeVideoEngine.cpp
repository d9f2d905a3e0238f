#include "CodecEngine.h"

namespace brennix::android {

std::unique_ptr<CodecEngine> MakeNativeVideoEngine(const std::string&) { return nullptr; }

}  // namespace brennix::android
