/*
 * Computes the salon's clips as samples instead of loading them. GetClipPcm picks the notes and
 * the level, Render joins the notes without a gap, and AppendNote shapes each one. Nothing is kept
 * between calls, so every request renders its clip again.
 */
#include "brennix/zaziv/SalonSounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brennix::zaziv {

namespace {

struct Note {
  double hertz;
  int milliseconds;
};

// Each note is a sine with its second harmonic, a 4 ms rise, an exponential fall
// and a 6 ms fade to silence, so that a clip never clicks at either end.
void AppendNote(std::vector<std::int16_t>& out, const Note& note, double level) {
  // Whole samples only, the fraction is dropped: 32 ms gives 705, the 4 ms rise 88 and the 6 ms
  // fade 132.
  const int count = SalonSounds::SampleRate * note.milliseconds / 1000;
  const int rise = SalonSounds::SampleRate * 4 / 1000;
  const int fade = SalonSounds::SampleRate * 6 / 1000;
  // Scaled to the length, so a short and a long note both fall to about e^-4, roughly 2 percent,
  // by their end.
  const double decay = 4.0 / count;
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / SalonSounds::SampleRate;
    double envelope = std::exp(-decay * i);
    if (i < rise) envelope *= static_cast<double>(i) / rise;
    // The factor runs from 131/132 down to 0, which makes the last sample exactly silent.
    if (i >= count - fade) envelope *= static_cast<double>(count - 1 - i) / fade;
    const double phase = 2.0 * std::numbers::pi * note.hertz * t;
    const double value = (0.8 * std::sin(phase) + 0.2 * std::sin(2.0 * phase)) * envelope * level;
    // Clamping first keeps the rounded value within 16 bits.
    out.push_back(static_cast<std::int16_t>(std::lrint(std::clamp(value, -1.0, 1.0) * 32767.0)));
  }
}

std::vector<std::int16_t> Render(std::initializer_list<Note> notes, double level) {
  std::vector<std::int16_t> out;
  for (const Note& note : notes) AppendNote(out, note, level);
  return out;
}

}  // namespace

std::vector<std::int16_t> SalonSounds::GetClipPcm(SalonClip clip) {
  switch (clip) {
    case SalonClip::Move: return Render({{1318.5, 32}}, 0.22);
    case SalonClip::Confirm: return Render({{659.3, 55}, {987.8, 80}}, 0.3);
    case SalonClip::Back: return Render({{880.0, 55}, {587.3, 80}}, 0.3);
    case SalonClip::Open: return Render({{523.3, 70}, {659.3, 70}, {784.0, 120}}, 0.3);
    case SalonClip::Close: return Render({{784.0, 70}, {659.3, 70}, {523.3, 120}}, 0.3);
  }
  return {};
}

const std::vector<SalonClip>& SalonSounds::AllClips() {
  static const std::vector<SalonClip> clips{SalonClip::Move, SalonClip::Confirm, SalonClip::Back, SalonClip::Open,
                                            SalonClip::Close};
  return clips;
}

}  // namespace brennix::zaziv
