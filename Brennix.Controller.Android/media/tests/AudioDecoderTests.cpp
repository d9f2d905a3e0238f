// The Opus decoder on the real libopus codec behind the framework stand-in:
// a round trip keeps the signal, sequences travel with their packets, loss is
// counted in unsigned sequence arithmetic, and a decoder that cannot recover
// says so.
#include <QtTest>

#include <cmath>
#include <numbers>

#include "brennix/android/MediaCodec.h"
#include "brennix/app/media/MediaFaults.h"
#include "brennix/app/media/OpusAudioDecoder.h"
#include "brennix/media/IVideoDecoder.h"

namespace brennix::app::media {
using brennix::android::MediaCodec;
using brennix::android::MediaFormat;

namespace {

// 20 ms stereo Opus packets of a 440 Hz sine through the platform encoder.
std::vector<std::vector<std::uint8_t>> EncodeSine(int packets, double amplitude = 0.5) {
  auto encoder = MediaCodec::CreateEncoderByType(MediaFormat::MimeOpus);
  auto format = MediaFormat::CreateAudioFormat(MediaFormat::MimeOpus, 48000, 2);
  format.SetInteger(MediaFormat::KeyBitRate, 128000);
  // One packet of input: 960 frames of two 16-bit samples make 960 * 2 * 2 = 3840 bytes.
  format.SetInteger(MediaFormat::KeyMaxInputSize, 3840);
  encoder->Configure(format, nullptr, MediaCodec::ConfigureFlagEncode);
  encoder->Start();
  std::vector<std::vector<std::uint8_t>> out;
  // Runs on across the packets, so the sine has no jump where one packet ends and the next begins.
  std::int64_t sample = 0;
  for (int p = 0; p < packets; ++p) {
    const int index = encoder->DequeueInputBuffer(0);
    auto buffer = encoder->GetInputBuffer(index);
    auto* pcm = reinterpret_cast<std::int16_t*>(buffer.data());
    for (int i = 0; i < 960; ++i, ++sample) {
      const auto value = static_cast<std::int16_t>(
          std::lrint(amplitude * 32767 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(sample) / 48000)));
      // Both channels get the same value; the round trip test relies on this when it compares
      // them.
      pcm[2 * i] = pcm[2 * i + 1] = value;
    }
    // Time stamps are in microseconds: packet 3 starts at 60000, which is 60 ms.
    encoder->QueueInputBuffer(index, 0, 3840, p * 20000, 0);
    MediaCodec::BufferInfo info;
    // Takes out all that is ready before the next packet goes in. Negative results other than "try
    // again later" are notices without a buffer, so they are skipped.
    for (int o; (o = encoder->DequeueOutputBuffer(info, 0)) != MediaCodec::InfoTryAgainLater;) {
      if (o < 0) continue;
      auto data = encoder->GetOutputBuffer(o);
      // Codec configuration is set-up data and not a packet of sound; counting it would break the
      // one-to-one match between input and output packets.
      if (!(info.flags & MediaCodec::BufferFlagCodecConfig)) out.emplace_back(data.begin(), data.end());
      encoder->ReleaseOutputBuffer(o, false);
    }
  }
  return out;
}

}  // namespace

class AudioDecoderTests : public QObject {
  Q_OBJECT
 private slots:
  // QtTest runs this after every test and data row, failed ones too. The faults and the list of
  // installed codecs are process-wide and would otherwise leak into the next test.
  void cleanup() {
    MediaCodec::ResetTestFaults();
    brennix::android::MediaCodecList::ResetInstalled();
  }

  void roundTripKeepsTheSine() {
    const auto packets = EncodeSine(50);
    QCOMPARE(packets.size(), 50u);
    OpusAudioDecoder decoder;
    std::vector<float> decoded;
    for (const auto& packet : packets) {
      auto samples = decoder.DecodeToArray(packet);
      decoded.insert(decoded.end(), samples.begin(), samples.end());
    }
    // Each packet gives 960 frames of two channels, 1920 floats.
    QCOMPARE(decoded.size(), 50u * 1920u);
    // Compare with the input sine at the codec's delay (the best-fitting lag).
    double best = -1e9;
    // One period of 440 Hz is about 109 frames, so 960 delays cover several periods and the best
    // phase match lies among them.
    for (int delay = 0; delay < 960; ++delay) {
      double signal = 0, noise = 0;
      // Skips the first 9600 frames (200 ms), where the codec is still settling, and ends well
      // inside the 48000 decoded frames. Index 2 * i picks the left channel.
      for (std::size_t i = 9600; i < 40000; ++i) {
        const double reference =
            0.5 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(static_cast<int>(i) - delay) / 48000);
        signal += reference * reference;
        noise += (decoded[2 * i] - reference) * (decoded[2 * i] - reference);
      }
      // Signal to noise in decibels; the 20 required below means noise power under a hundredth of
      // the signal's.
      best = std::max(best, 10 * std::log10(signal / noise));
    }
    for (std::size_t i = 0; i < decoded.size(); i += 2) QCOMPARE(decoded[i], decoded[i + 1]);
    QVERIFY2(best > 20.0, qPrintable(QString::number(best)));
  }

  void lostPacketsCountUnsignedSteps_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("lost");
    // The packets strictly between the two are lost: 15 - 10 - 1 = 4.
    QTest::newRow("gap of four") << 10 << 15 << 4;
    QTest::newRow("repeat") << 10 << 10 << 0;
    QTest::newRow("next") << 10 << 11 << 0;
    // As an unsigned step, 9 - 10 is 4294967295, far beyond the limit for a plausible gap, so
    // nothing is counted.
    QTest::newRow("backwards") << 10 << 9 << 0;
    // A step of 1000 is taken as a jump and not as loss. The next row has a step of 999, which
    // still counts as 998 lost packets.
    QTest::newRow("far jump") << 10 << 1010 << 0;
    QTest::newRow("just below the jump") << 10 << 1009 << 998;
    // As unsigned numbers these are 2147483646 and 2147483649: a step of 3, so two lost. Signed
    // subtraction would overflow here.
    QTest::newRow("across the signed wrap") << 2147483646 << -2147483647 << 2;
  }
  void lostPacketsCountUnsignedSteps() {
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, lost);
    const auto packets = EncodeSine(2);
    OpusAudioDecoder decoder;
    auto ignore = [](std::int32_t, std::vector<float>) {};
    decoder.Decode(first, packets[0], ignore);
    // The first packet has no predecessor, so its number alone, whatever it is, counts as no loss.
    QCOMPARE(decoder.LostPackets(), 0);
    decoder.Decode(second, packets[1], ignore);
    QCOMPARE(decoder.LostPackets(), lost);
  }

  void sequenceTravelsWithItsPacket() {
    const auto packets = EncodeSine(3);
    OpusAudioDecoder decoder;
    std::vector<std::int32_t> delivered;
    auto record = [&](std::int32_t sequence, std::vector<float>) { delivered.push_back(sequence); };
    decoder.Decode(1, packets[0], record);
    const std::uint8_t corrupt[] = {0xFF};  // a code-3 packet without its frame count: no output
    decoder.Decode(2, corrupt, record);
    decoder.Decode(3, packets[1], record);
    // Packet 2 gave no samples, and its number must not be handed out with the samples of packet
    // 3.
    QCOMPARE(delivered, (std::vector<std::int32_t>{1, 3}));
    QVERIFY(!decoder.IsFaulted());
  }

  void emptyPacketDoesNothing() {
    OpusAudioDecoder decoder;
    bool called = false;
    decoder.Decode(5, {}, [&](std::int32_t, std::vector<float>) { called = true; });
    QVERIFY(!called);
    QVERIFY(decoder.DecodeToArray({}).empty());
  }

  void pcmConversion() {
    const std::int16_t mono[] = {-32768, 32767};
    // A mono sample is doubled into both output channels, and 16-bit values are divided by 32768,
    // so only the negative end reaches full scale.
    auto samples = OpusAudioDecoder::ConvertPcm({reinterpret_cast<const std::uint8_t*>(mono), sizeof(mono)}, 1, false);
    QCOMPARE(samples, (std::vector<float>{-1.0f, -1.0f, 32767.0f / 32768, 32767.0f / 32768}));
    const float six[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    // One frame of six float channels: the first two are kept as they are and the rest dropped.
    samples = OpusAudioDecoder::ConvertPcm({reinterpret_cast<const std::uint8_t*>(six), sizeof(six)}, 6, true);
    QCOMPARE(samples, (std::vector<float>{0.1f, 0.2f}));
    // Four bytes are one float, half of an 8-byte stereo frame; an incomplete frame gives no
    // output.
    QVERIFY(OpusAudioDecoder::ConvertPcm({reinterpret_cast<const std::uint8_t*>(six), 4}, 2, true).empty());
  }

  void failedResetFaultsForGoodAndSaysSo() {
    const auto packets = EncodeSine(2);
    OpusAudioDecoder decoder;
    QSignalSpy faults(&MediaFaults::Instance(), &MediaFaults::faultReported);
    // The failed dequeue makes the decoder reset itself, and the failed create makes that reset
    // fail too. Both are set after the decoder and the encoder were built, which would otherwise
    // have used them up.
    MediaCodec::TestFaults().failDequeueOutput = 1;
    MediaCodec::TestFaults().failCreates = 1;
    decoder.Decode(1, packets[0], [](std::int32_t, std::vector<float>) {});
    QVERIFY(decoder.IsFaulted());
    QCOMPARE(faults.count(), 1);
    QCOMPARE(faults.at(0).at(0).toString(), QStringLiteral("audio decoder"));
    // Once faulted, the decoder returns nothing even for a good packet, although the scripted
    // faults are spent.
    QVERIFY(decoder.DecodeToArray(packets[1]).empty());
  }

  void resetAfterACodecFailureKeepsDecoding() {
    const auto packets = EncodeSine(3);
    OpusAudioDecoder decoder;
    // Only the dequeue fails this time, so the reset works: the packet at hand is lost and the
    // next one decodes in full.
    MediaCodec::TestFaults().failDequeueOutput = 1;
    QVERIFY(decoder.DecodeToArray(packets[0]).empty());
    QVERIFY(!decoder.IsFaulted());
    QCOMPARE(decoder.DecodeToArray(packets[1]).size(), 1920u);
  }

  void noOpusDecoderFailsTheConstructor() {
    brennix::android::MediaCodecList::SetInstalled({});
    QVERIFY_THROWS_EXCEPTION(std::logic_error, OpusAudioDecoder{});
    brennix::android::MediaCodecList::ResetInstalled();
    // Now a codec is found and created but will not start, so the constructor has something to
    // give back before it throws.
    MediaCodec::TestFaults().failStarts = 1;
    const int alive = MediaCodec::TestFaults().alive.load();
    QVERIFY_THROWS_EXCEPTION(std::exception, OpusAudioDecoder{});
    QCOMPARE(MediaCodec::TestFaults().alive.load(), alive);  // the created codec was released
  }

  void disposeTwiceThenDecodeThrows() {
    OpusAudioDecoder decoder;
    decoder.Dispose();
    // The second call must do nothing.
    decoder.Dispose();
    const std::uint8_t packet[] = {1};
    QVERIFY_THROWS_EXCEPTION(brennix::media::ObjectDisposedError, decoder.DecodeToArray(packet));
    // A fresh decoder is used, so the error comes from the missing callback and not from the
    // disposal above.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, OpusAudioDecoder().Decode(1, packet, nullptr));
  }
};

}  // namespace brennix::app::media

QTEST_GUILESS_MAIN(brennix::app::media::AudioDecoderTests)
#include "AudioDecoderTests.moc"
