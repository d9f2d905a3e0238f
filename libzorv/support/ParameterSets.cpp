#include "ParameterSets.h"

namespace brennix::zorv {
namespace {

class BitWriter {
 public:
  void Put(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
  }
  void Ue(std::uint64_t value) {
    const std::uint64_t x = value + 1;
    int n = 0;
    while ((x >> n) > 1) ++n;
    Put(0, n);
    Put(x, n + 1);
  }
  void Se(std::int64_t value) { Ue(value > 0 ? std::uint64_t(2 * value - 1) : std::uint64_t(-2 * value)); }
  // rbsp_trailing_bits, then the NAL unit with its start code and escapes.
  std::vector<std::uint8_t> Nal(std::uint8_t header) {
    Put(1, 1);
    while (bits_.size() % 8) bits_.push_back(false);
    std::vector<std::uint8_t> out{0, 0, 0, 1, header};
    int zeros = 0;
    for (std::size_t i = 0; i < bits_.size(); i += 8) {
      std::uint8_t byte = 0;
      for (int k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>((byte << 1) | (bits_[i + k] ? 1 : 0));
      if (zeros >= 2 && byte <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      zeros = byte == 0 ? zeros + 1 : 0;
      out.push_back(byte);
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

bool HighProfile(int profile) { return profile >= 100; }

}  // namespace

std::vector<std::uint8_t> H264Sps(const H264SpsFields& f) {
  BitWriter w;
  w.Put(static_cast<std::uint64_t>(f.profile), 8);
  w.Put(0, 8);  // constraint flags
  w.Put(static_cast<std::uint64_t>(f.level), 8);
  w.Ue(0);  // seq_parameter_set_id: every set here replaces the one before
  if (HighProfile(f.profile)) {
    w.Ue(static_cast<std::uint64_t>(f.chromaFormat));
    if (f.chromaFormat == 3) w.Put(f.separatePlanes ? 1 : 0, 1);
    w.Ue(static_cast<std::uint64_t>(f.bitDepth - 8));  // luma
    w.Ue(static_cast<std::uint64_t>(f.bitDepth - 8));  // chroma
    w.Put(0, 1);                                       // qpprime_y_zero_transform_bypass
    w.Put(0, 1);                                       // no scaling matrices
  }
  w.Ue(0);  // log2_max_frame_num_minus4
  if (f.pocCycle > 0) {
    w.Ue(1);
    w.Put(1, 1);  // delta_pic_order_always_zero: nothing in the slices
    w.Se(0);
    w.Se(0);
    w.Ue(static_cast<std::uint64_t>(f.pocCycle));
    for (int i = 0; i < f.pocCycle; ++i) w.Se(-(1 << 20) - i);
  } else {
    w.Ue(2);
  }
  w.Ue(1);      // max_num_ref_frames
  w.Put(0, 1);  // gaps_in_frame_num_value_allowed
  w.Ue(f.widthMbs - 1);
  w.Ue(f.heightMbs - 1);
  w.Put(1, 1);  // frame_mbs_only
  w.Put(1, 1);  // direct_8x8_inference
  const bool crop = f.cropRight > 0 || f.cropBottom > 0;
  w.Put(crop ? 1 : 0, 1);
  if (crop) {
    w.Ue(0);
    w.Ue(f.cropRight);
    w.Ue(0);
    w.Ue(f.cropBottom);
  }
  if (f.trailingBytes > 0) {
    // A VUI of aspect ratio, then as many bytes as asked in what a reader skips.
    w.Put(1, 1);    // vui_parameters_present
    w.Put(1, 1);    // aspect_ratio_info_present
    w.Put(255, 8);  // Extended_SAR
    w.Put(1, 16);
    w.Put(1, 16);
    for (int i = 0; i < f.trailingBytes; ++i) w.Put(0xA5, 8);
  } else {
    w.Put(0, 1);
  }
  return w.Nal(0x67);
}

std::vector<std::uint8_t> H264KeyFrame(const std::vector<std::vector<std::uint8_t>>& sequenceSets,
                                       const H264SpsFields& sliceFields) {
  std::vector<std::uint8_t> out;
  for (const auto& sps : sequenceSets) out.insert(out.end(), sps.begin(), sps.end());
  BitWriter pps;
  pps.Ue(0);      // pic_parameter_set_id
  pps.Ue(0);      // seq_parameter_set_id
  pps.Put(0, 1);  // CAVLC
  pps.Put(0, 1);  // bottom_field_pic_order_in_frame_present
  pps.Ue(0);      // one slice group
  pps.Ue(0);
  pps.Ue(0);      // reference indices
  pps.Put(0, 3);  // no weighted prediction
  pps.Se(0);
  pps.Se(0);
  pps.Se(0);      // QPs, chroma offset
  pps.Put(0, 3);  // no deblocking control, constrained intra, redundant count
  const auto ppsNal = pps.Nal(0x68);
  out.insert(out.end(), ppsNal.begin(), ppsNal.end());
  BitWriter slice;
  slice.Ue(0);      // first_mb_in_slice
  slice.Ue(7);      // I, all slices
  slice.Ue(0);      // pic_parameter_set_id
  slice.Put(0, 4);  // frame_num
  slice.Ue(0);      // idr_pic_id
  slice.Put(0, 2);  // no_output_of_prior_pics, long_term_reference
  slice.Se(0);      // slice_qp_delta
  slice.Ue(1);      // I_16x16, prediction 0, no coded blocks
  if (sliceFields.chromaFormat == 1 || sliceFields.chromaFormat == 2) slice.Ue(0);  // intra_chroma_pred_mode
  slice.Se(0);                                                                      // mb_qp_delta
  slice.Put(1, 1);  // the DC block's coeff_token: no coefficients
  if (sliceFields.chromaFormat == 3 && !sliceFields.separatePlanes) slice.Put(0b11, 2);  // and the Cb and Cr ones
  const auto sliceNal = slice.Nal(0x65);
  out.insert(out.end(), sliceNal.begin(), sliceNal.end());
  return out;
}

}  // namespace brennix::zorv
