#include "brennix/app/SystemProperties.h"

#include "brennix/app/NativeVideoDecoder.h"

namespace brennix::app {

QString SystemProperties::Get(const QString& name) { return NativeVideoDecoder::GetSystemProperty(name); }

}  // namespace brennix::app
