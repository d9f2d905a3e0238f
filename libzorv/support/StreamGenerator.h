// Real compressed video for tests, the demo and the benchmark: a moving test
// pattern encoded with libavcodec (libx264, libx265, libaom-av1), and Annex-B
// files split into access units with libavcodec's parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brennix::zorv {

using Packet = std::vector<uint8_t>;

struct StreamSettings {
  std::string encoder = "libx264";  // libavcodec encoder name
  int width = 320;
  int height = 180;
  int frames = 30;
  int fps = 60;
  int keyInterval = 30;  // a key frame every this many frames
  int bitrate = 0;       // bit/s; 0 lets the encoder's quality default decide
  int bFrames = 0;       // above 0: a reordering stream (libx264 only), not low-latency
};

// One packet per frame, in decoding order, with parameter sets inside the key
// frames (no separate configuration data). Throws std::runtime_error when the
// encoder is missing or fails.
std::vector<Packet> GenerateStream(const StreamSettings& settings);

// True when libavcodec has this encoder.
bool HasEncoder(const std::string& name);

// Splits an Annex-B elementary stream (codec "h264" or "hevc") into access
// units. Throws std::runtime_error on an unknown codec.
std::vector<Packet> SplitAnnexB(const std::vector<uint8_t>& bytes, const std::string& codec);

// Reads a whole file; throws std::runtime_error when it cannot.
std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace brennix::zorv
