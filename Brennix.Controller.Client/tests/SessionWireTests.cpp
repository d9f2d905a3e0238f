// The session protocol's encoder, decoder and framing, and the handshake proofs.
#include <QtTest>

#include "brennix/client/SessionAuth.h"
#include "brennix/client/SessionWire.h"

using namespace brennix::client;
using namespace brennix::client::wire;

Q_DECLARE_METATYPE(brennix::client::wire::Message)

namespace {
std::span<const std::uint8_t> Payload(const QByteArray& frame) {
  return {reinterpret_cast<const std::uint8_t*>(frame.constData()) + 5, static_cast<std::size_t>(frame.size() - 5)};
}
std::uint8_t TypeByte(const QByteArray& frame) { return static_cast<std::uint8_t>(frame[4]); }
Message RoundTrip(const Message& m) { return Decode(TypeByte(Encode(m)), Payload(Encode(m))); }
}  // namespace

class SessionWireTests : public QObject {
  Q_OBJECT
 private slots:
  void EveryMessageSurvivesTheRoundTrip_data() {
    QTest::addColumn<Message>("message");
    Nonce nonce{};
    nonce.fill(7);
    Proof proof{};
    proof.fill(9);
    ClientAuth setup;
    setup.proof = proof;
    setup.deviceName = "Pixel 9 (Brennix)";
    setup.hostValue = "value-ü";
    setup.connectionOption = true;
    setup.refreshRate = 120;
    setup.optionCode = "hevc";
    setup.hostMode = {"fluid", -3, 'Q', 0, 60, 9};
    setup.codecs = {"av1", "hevc", "h264"};
    setup.numericOption = 450;
    setup.switchOption = 1;
    HostState state{"h264", "detail", 60, true, std::nullopt, false, {"normal", 1, 35, 0, 255, 0}};
    Features features{0x00FF, 12, {1, 0x8001}, {"h264", "hevc"}, 1920, 1080, {"gamepad", "micro"}};
    Displays displays{{{1, true, "Primary", 1920, 1080}, {7, false, "Side", 1280, 720}}, 7};
    QTest::newRow("hello") << Message(ClientHello{1, nonce, "012345678"});
    QTest::newRow("challenge") << Message(HostChallenge{1, nonce, proof});
    QTest::newRow("set-up") << Message(setup);
    QTest::newRow("welcome") << Message(Welcome{"Desk", ""});
    QTest::newRow("video format") << Message(VideoFormat{"hevc", 1920, 1080});
    QTest::newRow("video frame") << Message(VideoFrame{123456789012ull, 42, VideoFlagKey, QByteArray("\0\0\0\1\x65", 5)});
    QTest::newRow("audio") << Message(AudioPacket{5, QByteArray(120, 'a')});
    QTest::newRow("host state") << Message(state);
    QTest::newRow("features") << Message(features);
    QTest::newRow("displays") << Message(displays);
    QTest::newRow("feedback") << Message(GamepadFeedback{3, 65535, 257});
    QTest::newRow("ping") << Message(Ping{~0ull});
    QTest::newRow("close") << Message(Close{CloseReason::HostBusy, "busy"});
    QTest::newRow("mouse move at the origin") << Message(MouseMove{0, 0});
    QTest::newRow("mouse move negative") << Message(MouseMove{-5, 2147483647});
    QTest::newRow("wheel") << Message(MouseWheel{-120});
    QTest::newRow("key") << Message(Key{162, true});
    QTest::newRow("text with controls") << Message(Text{"a\tb\x01 é"});
    QTest::newRow("gamepad") << Message(Gamepad{0, 1, 0xF00F, 255, 1, -32768, 32767, -1, 0});
    QTest::newRow("microphone") << Message(MicrophonePacket{9, QByteArray(60, 'm')});
    QTest::newRow("mode request") << Message(RequestHostMode{{"lite", 0, 35, 1, 30, 2}});
    QTest::newRow("option code") << Message(SetOptionCode{"auto"});
    QTest::newRow("numeric") << Message(SetNumericOption{65535});
    QTest::newRow("switch") << Message(SetSwitchOption{true});
    QTest::newRow("display") << Message(SelectDisplay{7});
    QTest::newRow("action") << Message(HostAction{});
    QTest::newRow("key frame request") << Message(KeyFrameRequest{});
  }
  void EveryMessageSurvivesTheRoundTrip() {
    QFETCH(Message, message);
    const QByteArray frame = Encode(message);
    // Encoding the decoded message again gives the same bytes: every field survived.
    QCOMPARE(Encode(RoundTrip(message)), frame);
    QCOMPARE(TypeOf(RoundTrip(message)), TypeOf(message));
    const auto length = (std::uint32_t(std::uint8_t(frame[0])) << 24) | (std::uint32_t(std::uint8_t(frame[1])) << 16) |
                        (std::uint32_t(std::uint8_t(frame[2])) << 8) | std::uint32_t(std::uint8_t(frame[3]));
    QCOMPARE(qsizetype(length), frame.size() - 4);
  }

  void DecodedFieldsKeepTheirValues() {
    const auto m = std::get<Gamepad>(RoundTrip(Gamepad{1, 2, 0x1234, 9, 8, -32768, 32767, -1, 1}));
    QCOMPARE(m, (Gamepad{1, 2, 0x1234, 9, 8, -32768, 32767, -1, 1}));
    const auto s = std::get<HostState>(RoundTrip(HostState{"hevc", "", std::nullopt, false, -7, std::nullopt, {}}));
    QVERIFY(!s.frameRate);
    QCOMPARE(s.modeHint, std::optional<bool>(false));
    QCOMPARE(s.rate, std::optional<std::int32_t>(-7));
    QVERIFY(!s.switchHint);
  }

  void MalformedPayloadsAreRefused_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    const QByteArray pong = Encode(Pong{1}).mid(5);
    QTest::newRow("truncated fixed field") << int(Type::Pong) << pong.left(7);
    QTest::newRow("bytes left over") << int(Type::Pong) << pong + QByteArray(1, 'x');
    QTest::newRow("string runs past the end") << int(Type::SetOptionCode) << QByteArray::fromHex("0005616263");
    QTest::newRow("string over its cap") << int(Type::SetOptionCode) << (QByteArray::fromHex("0011") + QByteArray(17, 'a'));
    QTest::newRow("invalid UTF-8") << int(Type::Text) << QByteArray::fromHex("0002c328");
    QTest::newRow("overlong UTF-8") << int(Type::Text) << QByteArray::fromHex("0002c0af");
    QTest::newRow("UTF-16 surrogate in UTF-8") << int(Type::Text) << QByteArray::fromHex("0003eda080");
    QTest::newRow("flag not 0 or 1") << int(Type::SetSwitchOption) << QByteArray::fromHex("02");
    QTest::newRow("zero width") << int(Type::VideoFormat) << Encode(VideoFormat{"h264", 0, 720}).mid(5);
    QTest::newRow("huge height") << int(Type::VideoFormat) << Encode(VideoFormat{"h264", 640, 100000}).mid(5);
    QTest::newRow("empty video frame") << int(Type::VideoFrame) << QByteArray(13, '\0');
    QTest::newRow("unknown video flags") << int(Type::VideoFrame) << (QByteArray(12, '\0') + QByteArray::fromHex("02ff"));
    QTest::newRow("opus packet too large") << int(Type::AudioPacket) << QByteArray(4 + 1501, 'a');
    QTest::newRow("too many displays") << int(Type::Displays) << QByteArray::fromHex("11");
    QTest::newRow("unknown close reason") << int(Type::Close) << QByteArray::fromHex("00630000");
    QTest::newRow("code of 8 digits") << int(Type::ClientHello)
                                      << (QByteArray("BRNX\0\1", 6) + QByteArray(32, '\0') + QByteArray::fromHex("0008") + "12345678");
    QTest::newRow("code with a letter") << int(Type::ClientHello)
                                        << (QByteArray("BRNX\0\1", 6) + QByteArray(32, '\0') + QByteArray::fromHex("0009") + "12345678a");
    QTest::newRow("wrong magic") << int(Type::ClientHello)
                                 << (QByteArray("BRNY\0\1", 6) + QByteArray(32, '\0') + QByteArray::fromHex("0009") + "123456789");
    QTest::newRow("key code 0") << int(Type::Key) << QByteArray::fromHex("0000000001");
    QTest::newRow("gamepad index 4") << int(Type::Gamepad) << QByteArray::fromHex("0004000000000000000000000000");
    QTest::newRow("unknown type") << 0x77 << QByteArray();
  }
  void MalformedPayloadsAreRefused() {
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    const auto* p = reinterpret_cast<const std::uint8_t*>(payload.constData());
    QVERIFY_THROWS_EXCEPTION(ProtocolError, Decode(static_cast<std::uint8_t>(type), {p, std::size_t(payload.size())}));
  }

  void FramesSplitAnywhereAreReassembled() {
    QByteArray stream = Encode(MouseMove{1, 2}) + Encode(Text{"hello"}) + Encode(VideoFrame{1, 2, 0, QByteArray(3000, 'v')});
    FrameReader reader;
    QList<int> types;
    for (int i = 0; i < stream.size(); i += 7) {
      reader.Append(stream.constData() + i, std::min<std::size_t>(7, stream.size() - i));
      while (auto f = reader.Next()) types << f->type;
    }
    QCOMPARE(types, (QList<int>{int(Type::MouseMove), int(Type::Text), int(Type::VideoFrame)}));
    QCOMPARE(reader.Buffered(), std::size_t(0));
  }

  void FrameHeadersAreCheckedBeforeThePayloadArrives_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("control frame over 64 KiB") << QByteArray::fromHex("0001000114");
    QTest::newRow("video frame over 4 MiB") << QByteArray::fromHex("7fffffff11");
    QTest::newRow("empty frame") << QByteArray::fromHex("0000000011");
    QTest::newRow("unknown type") << QByteArray::fromHex("0000000277");
  }
  void FrameHeadersAreCheckedBeforeThePayloadArrives() {
    QFETCH(QByteArray, header);
    FrameReader reader;
    reader.Append(header.constData(), header.size());
    QVERIFY_THROWS_EXCEPTION(ProtocolError, reader.Next());
  }

  void ProofsBindTheSecretTheCodeAndBothNonces() {
    const auto key = auth::DeriveKey("correct horse", "123456789");
    Nonce a{}, b{};
    a.fill(1);
    b.fill(2);
    const auto host = auth::HostProof(key, "123456789", a, b);
    QVERIFY(auth::ProofsEqual(host, auth::HostProof(auth::DeriveKey("correct horse", "123456789"), "123456789", a, b)));
    // A host proof is no client proof, so neither side can reflect the other's.
    QVERIFY(!auth::ProofsEqual(host, auth::ClientProof(key, "123456789", a, b)));
    QVERIFY(!auth::ProofsEqual(host, auth::HostProof(auth::DeriveKey("correct horsf", "123456789"), "123456789", a, b)));
    QVERIFY(!auth::ProofsEqual(host, auth::HostProof(auth::DeriveKey("correct horse", "123456780"), "123456780", a, b)));
    QVERIFY(!auth::ProofsEqual(host, auth::HostProof(key, "123456789", b, a)));
    QVERIFY(auth::RandomNonce() != auth::RandomNonce());
  }
};

QTEST_GUILESS_MAIN(SessionWireTests)
#include "SessionWireTests.moc"
