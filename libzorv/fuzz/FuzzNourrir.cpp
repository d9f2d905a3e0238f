// Fuzzes zorv_nourrir on the FFmpeg-backed stand-in codec: any packet must give
// a clear result (0, -1, -2 or a frame count), never a crash or a hang.
extern "C" {
#include <libavutil/log.h>
}

#include <brennix/ndk_window_control.h>
#include <zorv.h>

#include <cstdint>
#include <cstdlib>

#include "StreamGenerator.h"

namespace {

ANativeWindow* g_window = nullptr;
DecoderSession* g_session = nullptr;

// A real key frame first, so that the session has shown a frame and the fuzzed
// feeds skip the first-frame wait.
void Open() {
  static std::vector<brennix::zorv::Packet> prime;
  if (prime.empty()) {
    brennix::zorv::StreamSettings settings;
    settings.width = 64;
    settings.height = 64;
    settings.frames = 1;
    prime = brennix::zorv::GenerateStream(settings);
    av_log_set_level(AV_LOG_QUIET);
  }
  if (!g_window) g_window = brennix_window_create(1280, 720);
  g_session = zorv_ouvrir("", "video/avc", g_window);
  if (!g_session) std::abort();
  for (int i = 0; i < 20; ++i) {
    if (zorv_nourrir(g_session, prime[0].data(), static_cast<int32_t>(prime[0].size())) > 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_session) Open();
  int32_t length = static_cast<int32_t>(size > 1 << 20 ? 1 << 20 : size);
  int32_t result = zorv_nourrir(g_session, data, length);
  if (result < -2) std::abort();
  if (result == -2) {  // as the caller does: close and open again
    zorv_fermer(g_session);
    Open();
  }
  int32_t width = -1, height = -1;
  zorv_taille(g_session, &width, &height);
  if (width < 0 || height < 0) std::abort();
  return 0;
}
