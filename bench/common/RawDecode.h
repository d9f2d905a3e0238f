#pragma once
// The baseline the decoder benchmarks compare against: plain libavcodec with the codec
// stand-in's settings (four slice threads, no frame threading, low delay). At a real-time pace (fps > 0) each decode
// starts cold, as the pipelines' do; fps 0 decodes flat out.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brennix::bench {

struct RawDecodeResult {
  std::vector<double> decodeMs;
  double fps = 0;
};

// `copyPicture`: also copy each picture's three planes out, the copy a surface makes as part
// of presenting, so that a pipeline ending on a surface is compared with like work.
template <typename PacketList>
RawDecodeResult RunRawDecode(const PacketList& packets, AVCodecID id, int fps, bool copyPicture) {
  using Steady = std::chrono::steady_clock;
  const AVCodec* decoder = avcodec_find_decoder(id);
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  context->thread_count = 4;  // FfmpegCodec's kSliceThreads
  context->thread_type = FF_THREAD_SLICE;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (!decoder || avcodec_open2(context, decoder, nullptr) < 0) {
    avcodec_free_context(&context);
    throw std::runtime_error("baseline decoder");
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::uint8_t> copy;
  RawDecodeResult result;
  int frames = 0;
  const auto period = std::chrono::nanoseconds(fps > 0 ? 1'000'000'000LL / fps : 0);
  const auto start = Steady::now();
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (fps > 0) std::this_thread::sleep_until(start + period * static_cast<std::int64_t>(i));
    const auto before = Steady::now();
    packet->data = const_cast<std::uint8_t*>(packets[i].data());
    packet->size = static_cast<int>(packets[i].size());
    avcodec_send_packet(context, packet);
    while (avcodec_receive_frame(context, frame) == 0) {
      if (copyPicture) {
        const int chromaWidth = (frame->width + 1) / 2, chromaHeight = (frame->height + 1) / 2;
        const std::ptrdiff_t luma = static_cast<std::ptrdiff_t>(frame->width) * frame->height;
        const std::ptrdiff_t chroma = static_cast<std::ptrdiff_t>(chromaWidth) * chromaHeight;
        copy.resize(static_cast<std::size_t>(luma + 2 * chroma));
        for (int plane = 0; plane < 3; ++plane) {
          const int width = plane == 0 ? frame->width : chromaWidth;
          const int height = plane == 0 ? frame->height : chromaHeight;
          std::uint8_t* to = copy.data() + (plane == 0 ? 0 : luma + (plane - 1) * chroma);
          for (int y = 0; y < height; ++y)
            std::copy_n(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane], width,
                        to + static_cast<std::ptrdiff_t>(y) * width);
        }
      }
      ++frames;
      av_frame_unref(frame);
    }
    result.decodeMs.push_back(std::chrono::duration<double, std::milli>(Steady::now() - before).count());
  }
  result.fps = frames / std::chrono::duration<double>(Steady::now() - start).count();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return result;
}

}  // namespace brennix::bench
