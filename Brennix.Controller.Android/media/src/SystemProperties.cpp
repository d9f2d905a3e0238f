/*
 * Answers a system property lookup by handing the name on to the video decoder.
 */
#include "brennix/app/media/SystemProperties.h"

#include "brennix/app/media/NativeVideoDecoder.h"

namespace brennix::app::media {

QString SystemProperties::Get(const QString& name) { return NativeVideoDecoder::GetSystemProperty(name); }

}  // namespace brennix::app::media
