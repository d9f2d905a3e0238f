/*
 * Paints a synthetic moving picture, encodes it frame by frame with libavcodec and returns the
 * packets as plain byte vectors, and separately cuts a byte stream back into packets with
 * libavcodec's parser. GenerateStream sets up the context before opening it, then repaints a
 * single frame, sends it and lets Collect take out whatever packets are ready. A null frame at the
 * end drains what the encoder still holds. Smart pointers free the context, frame and packet when
 * an exception leaves the function, and failures are thrown as std::runtime_error.
 */
#include "StreamGenerator.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace brennix::zorv {
namespace {

// The libavcodec free functions take the address of a pointer and set it to null. The by-value
// parameter gives them one to clear, so unique_ptr can call this with its plain pointer.
struct ContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Writes 8-bit planar 4:2:0 only: plane 0 at full size, planes 1 and 2 at half width and half
// height. Rows are addressed through linesize, because a row may be padded beyond the visible
// width.
void Paint(AVFrame* frame, int index) {
  // Diagonal bars moving by two pixels a frame, and a bright square travelling
  // across: plenty of motion, so every frame carries real residual data.
  for (int y = 0; y < frame->height; ++y) {
    uint8_t* row = frame->data[0] + y * frame->linesize[0];
    // Each bar is 8 samples wide along x + y. At x + y = 0, frame 0 gives 0 / 8 % 2 = 0 and level
    // 40; by frame 4 the sum is 8, which gives 1 and level 200.
    for (int x = 0; x < frame->width; ++x) row[x] = static_cast<uint8_t>(((x + y + 2 * index) / 8 % 2) ? 200 : 40);
  }
  int square = frame->height / 4;
  // The square wraps before it leaves the picture: at 320 x 180 it is 45 wide and left runs modulo
  // 275, so frame 69 (276) starts again at 1. The fallback to 1 avoids a modulo by zero or a
  // negative number when the picture is no wider than the square.
  int left = (index * 4) % (frame->width - square > 0 ? frame->width - square : 1);
  for (int y = square; y < 2 * square && y < frame->height; ++y)
    for (int x = left; x < left + square && x < frame->width; ++x) frame->data[0][y * frame->linesize[0] + x] = 250;
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < frame->height / 2; ++y) {
      uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
      for (int x = 0; x < frame->width / 2; ++x)
        row[x] = static_cast<uint8_t>(plane == 1 ? 128 + ((x + index) % 64) - 32 : 128 + (y % 64) - 32);
    }
  }
}

// Stops at the first non-zero result, which includes the ordinary "send more input" and "end of
// stream" answers. One call may therefore append no packet, one or several.
void Collect(AVCodecContext* context, AVPacket* packet, std::vector<Packet>& out) {
  while (avcodec_receive_packet(context, packet) == 0) {
    // The bytes are copied before the unref, which gives up the packet's hold on its buffer.
    out.emplace_back(packet->data, packet->data + packet->size);
    av_packet_unref(packet);
  }
}

}  // namespace

bool HasEncoder(const std::string& name) { return avcodec_find_encoder_by_name(name.c_str()) != nullptr; }

std::vector<Packet> GenerateStream(const StreamSettings& settings) {
  av_log_set_level(AV_LOG_ERROR);  // the encoders' summaries are noise here
  const AVCodec* encoder = avcodec_find_encoder_by_name(settings.encoder.c_str());
  if (!encoder) throw std::runtime_error("no encoder " + settings.encoder);
  std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(encoder));
  if (!context) throw std::runtime_error("no encoder context");
  context->width = settings.width;
  context->height = settings.height;
  // One tick is one frame, so the loop index can serve directly as the pts.
  context->time_base = AVRational{1, settings.fps};
  context->framerate = AVRational{settings.fps, 1};
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->gop_size = settings.keyInterval;
  context->max_b_frames = settings.bFrames;
  if (settings.bitrate > 0) context->bit_rate = settings.bitrate;
  AVDictionary* options = nullptr;
  if (settings.encoder == "libx264" && settings.bFrames > 0) {
    av_dict_set(&options, "preset", "fast", 0);
    // Repeated headers put the parameter sets in front of the key frames, so decoding can start
    // there without extra configuration data. With scene cut detection off, the picture content
    // adds no key frames of its own.
    av_dict_set(&options, "x264-params", "repeat-headers=1:scenecut=0", 0);
  } else if (settings.encoder == "libx264") {
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "x264-params", "repeat-headers=1:scenecut=0", 0);
  } else if (settings.encoder == "libx265") {
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "x265-params", "repeat-headers=1:log-level=error:scenecut=0", 0);
  } else if (settings.encoder == "libaom-av1") {
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "usage", "realtime", 0);
    av_dict_set(&options, "lag-in-frames", "0", 0);
  }
  int opened = avcodec_open2(context.get(), encoder, &options);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on success
  // and on failure, before the throw.
  av_dict_free(&options);
  if (opened < 0) throw std::runtime_error("encoder " + settings.encoder + " refused to open");

  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = settings.width;
  frame->height = settings.height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::runtime_error("no frame buffer");

  std::vector<Packet> out;
  for (int i = 0; i < settings.frames; ++i) {
    // The encoder may still hold a reference to the buffer of the previous frame. This call gives
    // the frame a private copy in that case, so Paint cannot alter a picture that is waiting to be
    // encoded.
    if (av_frame_make_writable(frame.get()) < 0) throw std::runtime_error("frame not writable");
    Paint(frame.get(), i);
    frame->pts = i;
    frame->pict_type = (i % settings.keyInterval == 0) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(context.get(), frame.get()) < 0) throw std::runtime_error("encoding failed");
    Collect(context.get(), packet.get(), out);
  }
  // A null frame starts draining: with B-frames the encoder still holds pictures that would
  // otherwise be missing from the end of the list.
  avcodec_send_frame(context.get(), nullptr);
  Collect(context.get(), packet.get(), out);
  return out;
}

std::vector<Packet> SplitAnnexB(const std::vector<uint8_t>& bytes, const std::string& codec) {
  AVCodecID id = codec == "h264" ? AV_CODEC_ID_H264 : codec == "hevc" ? AV_CODEC_ID_HEVC : AV_CODEC_ID_NONE;
  if (id == AV_CODEC_ID_NONE) throw std::runtime_error("unknown codec " + codec);
  const AVCodec* decoder = avcodec_find_decoder(id);
  AVCodecParserContext* parser = av_parser_init(id);
  std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(decoder));
  if (!parser || !context) throw std::runtime_error("no parser for " + codec);
  std::vector<Packet> out;
  const uint8_t* data = bytes.data();
  int left = static_cast<int>(bytes.size());
  // The parser knows that a unit is complete only when the next one begins. The last unit
  // therefore comes out after the data is used up, when calls with size 0 tell the parser that the
  // stream has ended.
  for (;;) {
    uint8_t* unit = nullptr;
    int unitSize = 0;
    int used = av_parser_parse2(parser, context.get(), &unit, &unitSize, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) break;
    data += used;
    left -= used;
    // The parser owns the memory behind unit and may reuse it on the next call, so the bytes are
    // copied at once.
    if (unitSize > 0) out.emplace_back(unit, unit + unitSize);
    if (left == 0 && unitSize == 0 && used == 0) break;  // flushed
  }
  av_parser_close(parser);
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace brennix::zorv
