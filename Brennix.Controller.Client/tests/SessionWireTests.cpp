// The session protocol's encoder, decoder, framing and sealed framing.
#include <QtTest>

#include "brennix/client/SealedFraming.h"
#include "brennix/client/SessionWire.h"

using namespace brennix::client;
using namespace brennix::client::wire;

// Lets a Message travel through QVariant, which addColumn and QFETCH need. The macro has to stand
// outside every namespace and take the fully qualified name.
Q_DECLARE_METATYPE(brennix::client::wire::Message)

namespace {
std::span<const std::uint8_t> Payload(const QByteArray& frame) {
  // A clear frame is a 4-byte big-endian length, one type byte and the payload, so the payload
  // starts at offset 5. The span only points into the frame: the frame must outlive it and hold at
  // least five bytes, or the size would wrap around.
  return {reinterpret_cast<const std::uint8_t*>(frame.constData()) + 5, static_cast<std::size_t>(frame.size() - 5)};
}
std::uint8_t TypeByte(const QByteArray& frame) { return static_cast<std::uint8_t>(frame[4]); }
// The temporary frame behind the payload span lives until the end of the full expression, so it is
// still there while Decode reads it. The result must not be split into a stored span and a later
// Decode.
Message RoundTrip(const Message& m) { return Decode(TypeByte(Encode(m)), Payload(Encode(m))); }
}  // namespace

class SessionWireTests : public QObject {
  Q_OBJECT
 private slots:
  void EveryMessageSurvivesTheRoundTrip_data() {
    QTest::addColumn<Message>("message");
    // The byte arrays get different non-zero fills, so one that is dropped or swapped with another
    // changes the bytes when the message is encoded again.
    Sid sid{};
    sid.fill(7);
    Share share{};
    share.fill(9);
    ConfirmTag tag{};
    tag.fill(3);
    Setup setup;
    setup.deviceName = "Pixel 9 (Brennix)";
    setup.hostValue = "value-ü";
    setup.connectionOption = true;
    setup.refreshRate = 120;
    setup.optionCode = "hevc";
    setup.hostMode = {"fluid", -3, 'Q', 0, 60, 9};
    setup.codecs = {"av1", "hevc", "h264"};
    setup.numericOption = 450;
    setup.switchOption = 1;
    // Mixes present and absent optionals: the rate is left out while the frame rate and both hints
    // are set, one of them to false. A present false must not turn into an absent value.
    HostState state{"h264", "detail", 60, true, std::nullopt, false, {"normal", 1, 35, 0, 255, 0}};
    Features features{0x00FF, 12, {1, 0x8001}, {"h264", "hevc"}, 1920, 1080, {"gamepad", "micro"}};
    Displays displays{{{1, true, "Primary", 1920, 1080}, {7, false, "Side", 1280, 720}}, 7};
    QTest::newRow("hello") << Message(ClientHello{ProtocolVersion, "012345678", sid, share});
    // A hello with another version still decodes, even with an empty code, whereas a current one
    // is refused unless its code has nine digits.
    QTest::newRow("hello of a later version") << Message(ClientHello{3, "", {}, {}});
    QTest::newRow("host hello") << Message(HostHello{ProtocolVersion, share});
    QTest::newRow("host confirm") << Message(HostConfirm{tag});
    QTest::newRow("client confirm") << Message(ClientConfirm{tag});
    QTest::newRow("set-up") << Message(setup);
    // Covers the other state of both options: the numeric one absent instead of 450, the switch at
    // SwitchUnset instead of 1.
    Setup unset = setup;
    unset.numericOption.reset();
    unset.switchOption = SwitchUnset;
    QTest::newRow("set-up leaving the options to the host") << Message(unset);
    QTest::newRow("welcome") << Message(Welcome{"Desk", ""});
    QTest::newRow("video format") << Message(VideoFormat{"hevc", 1920, 1080});
    // The first value is larger than 32 bits can hold (4294967295), so narrowing it would show.
    // The data needs its explicit size of 5, since the literal starts with a zero byte and would
    // otherwise end there.
    QTest::newRow("video frame") << Message(
        VideoFrame{123456789012ull, 42, VideoFlagKey, QByteArray("\0\0\0\1\x65", 5)});
    QTest::newRow("audio") << Message(AudioPacket{5, QByteArray(120, 'a')});
    QTest::newRow("host state") << Message(state);
    QTest::newRow("features") << Message(features);
    QTest::newRow("displays") << Message(displays);
    QTest::newRow("feedback") << Message(GamepadFeedback{3, 65535, 257});
    QTest::newRow("ping") << Message(Ping{~0ull});
    QTest::newRow("close") << Message(Close{CloseReason::HostBusy, "busy"});
    QTest::newRow("mouse move at the origin") << Message(MouseMove{0, 0});
    // Pairs a negative coordinate with the largest 32-bit one, so losing the sign or the width
    // shows.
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
    // Each char goes through uint8_t first: where char is signed, a length byte of 0xC8 would
    // otherwise widen to 0xFFFFFFC8 and spoil the higher bytes.
    const auto length = (std::uint32_t(std::uint8_t(frame[0])) << 24) | (std::uint32_t(std::uint8_t(frame[1])) << 16) |
                        (std::uint32_t(std::uint8_t(frame[2])) << 8) | std::uint32_t(std::uint8_t(frame[3]));
    // The length counts the type byte and the payload but not its own four bytes.
    QCOMPARE(qsizetype(length), frame.size() - 4);
  }

  void DecodedFieldsKeepTheirValues() {
    // Compares the fields themselves, which equal bytes alone cannot vouch for. The sticks carry
    // both ends of the signed 16-bit range, so a lost sign or swapped axis shows.
    const auto m = std::get<Gamepad>(RoundTrip(Gamepad{1, 2, 0x1234, 9, 8, -32768, 32767, -1, 1}));
    QCOMPARE(m, (Gamepad{1, 2, 0x1234, 9, 8, -32768, 32767, -1, 1}));
    // Sets the optionals the other way round from the round-trip row: no frame rate and no switch
    // hint, but a false mode hint and a negative rate that must both come back as present.
    const auto s = std::get<HostState>(RoundTrip(HostState{"hevc", "", std::nullopt, false, -7, std::nullopt, {}}));
    QVERIFY(!s.frameRate);
    QCOMPARE(s.modeHint, std::optional<bool>(false));
    QCOMPARE(s.rate, std::optional<std::int32_t>(-7));
    QVERIFY(!s.switchHint);
    // An unset numeric option stays apart from every value, 0 included.
    Setup setup;
    QVERIFY(!std::get<Setup>(RoundTrip(setup)).numericOption);
    setup.numericOption = 0;
    QCOMPARE(std::get<Setup>(RoundTrip(setup)).numericOption, std::optional<std::uint16_t>(0));
  }

  void MalformedPayloadsAreRefused_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    // Drops the length and type, since these rows go straight to Decode and not through a
    // FrameReader. What is left of a Pong is 8 bytes, so 7 cut it short and 9 leave one over.
    const QByteArray pong = Encode(Pong{1}).mid(5);
    QTest::newRow("truncated fixed field") << int(Type::Pong) << pong.left(7);
    QTest::newRow("bytes left over") << int(Type::Pong) << pong + QByteArray(1, 'x');
    // The string announces 5 bytes but only the three of "abc" follow.
    QTest::newRow("string runs past the end") << int(Type::SetOptionCode) << QByteArray::fromHex("0005616263");
    // The prefix 0x0011 announces 17 bytes and all 17 are there, so the refusal comes from the cap
    // and not from missing data.
    QTest::newRow("string over its cap") << int(Type::SetOptionCode)
                                         << (QByteArray::fromHex("0011") + QByteArray(17, 'a'));
    // 0xC3 opens a two-byte character, but 0x28 is not a continuation byte.
    QTest::newRow("invalid UTF-8") << int(Type::Text) << QByteArray::fromHex("0002c328");
    // These two bytes would spell "/", which UTF-8 allows only as the single byte 0x2F.
    QTest::newRow("overlong UTF-8") << int(Type::Text) << QByteArray::fromHex("0002c0af");
    // The bytes decode to U+D800, a surrogate that UTF-8 may not carry.
    QTest::newRow("UTF-16 surrogate in UTF-8") << int(Type::Text) << QByteArray::fromHex("0003eda080");
    QTest::newRow("flag not 0 or 1") << int(Type::SetSwitchOption) << QByteArray::fromHex("02");
    Setup numeric;
    // Setting a value makes the encoder write 1 as the presence byte, which is then overwritten
    // with 2. It is found from the end of the payload, where the last fields have fixed sizes: 1 +
    // 2 + 1 bytes.
    numeric.numericOption = 0;
    QByteArray badPresence = Encode(numeric).mid(5);
    badPresence[badPresence.size() - 4] = 2;  // present byte, before the u16 value and the switch byte
    QTest::newRow("numeric option presence not 0 or 1") << int(Type::Setup) << badPresence;
    // Encode writes sizes that Decode refuses, so the bad payloads in these rows can be built with
    // it.
    QTest::newRow("zero width") << int(Type::VideoFormat) << Encode(VideoFormat{"h264", 0, 720}).mid(5);
    QTest::newRow("huge height") << int(Type::VideoFormat) << Encode(VideoFormat{"h264", 640, 100000}).mid(5);
    // The limit here is on the whole picture: 8192 x 8192 makes 67,108,864 pixels.
    QTest::newRow("picture over the cap") << int(Type::VideoFormat) << Encode(VideoFormat{"h264", 8192, 8192}).mid(5);
    // Thirteen bytes are the whole fixed part, 12 bytes of numbers and one of flags, so no picture
    // data is left.
    QTest::newRow("empty video frame") << int(Type::VideoFrame) << QByteArray(13, '\0');
    // The trailing 0xFF serves as picture data, so the frame is not empty and the flag value 2 is
    // what gets it refused.
    QTest::newRow("unknown video flags") << int(Type::VideoFrame)
                                         << (QByteArray(12, '\0') + QByteArray::fromHex("02ff"));
    QTest::newRow("opus packet too large") << int(Type::AudioPacket) << QByteArray(4 + 1501, 'a');
    QTest::newRow("too many displays") << int(Type::Displays) << QByteArray::fromHex("11");
    // Reason 0x0063 is 99; the two zero bytes after it are a valid empty text, so only the reason
    // is wrong.
    QTest::newRow("unknown close reason") << int(Type::Close) << QByteArray::fromHex("00630000");
    const QByteArray rest(48, '\0');  // sid and share
    // The size 6 is needed because the literal holds a zero byte: four bytes of magic, then
    // version 2 as two bytes. The code's length prefix agrees with its 8 digits, so only the digit
    // count is wrong.
    QTest::newRow("code of 8 digits") << int(Type::ClientHello)
                                      << (QByteArray("BRNX\0\2", 6) + QByteArray::fromHex("0008") + "12345678" + rest);
    QTest::newRow("code with a letter") << int(Type::ClientHello)
                                        << (QByteArray("BRNX\0\2", 6) + QByteArray::fromHex("0009") + "12345678a" +
                                            rest);
    QTest::newRow("wrong magic") << int(Type::ClientHello)
                                 << (QByteArray("BRNY\0\2", 6) + QByteArray::fromHex("0009") + "123456789" + rest);
    // Forty bytes follow the code where sid and share together need 48.
    QTest::newRow("hello without its share")
        << int(Type::ClientHello)
        << (QByteArray("BRNX\0\2", 6) + QByteArray::fromHex("0009") + "123456789" + QByteArray(40, '\0'));
    QTest::newRow("short confirmation tag") << int(Type::HostConfirm) << QByteArray(31, 't');
    QTest::newRow("key code 0") << int(Type::Key) << QByteArray::fromHex("0000000001");
    // All 14 bytes of the message are present; only the second one, the index 4, is out of range.
    QTest::newRow("gamepad index 4") << int(Type::Gamepad) << QByteArray::fromHex("0004000000000000000000000000");
    QTest::newRow("unknown type") << 0x77 << QByteArray();
  }
  void MalformedPayloadsAreRefused() {
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    const auto* p = reinterpret_cast<const std::uint8_t*>(payload.constData());
    // Passes only for a ProtocolError; another exception, or a payload that decodes, fails the
    // row.
    QVERIFY_THROWS_EXCEPTION(ProtocolError, Decode(static_cast<std::uint8_t>(type), {p, std::size_t(payload.size())}));
  }

  // Next has to return nothing while a frame is incomplete and keep the bytes for later. It is
  // called until it runs dry after each append, since one piece can end a frame and begin the
  // next.
  void FramesSplitAnywhereAreReassembled() {
    QByteArray stream =
        Encode(MouseMove{1, 2}) + Encode(Text{"hello"}) + Encode(VideoFrame{1, 2, 0, QByteArray(3000, 'v')});
    FrameReader reader;
    QList<int> types;
    // Seven bytes are less than any whole frame here: the text frame takes 12 (5 + 2 + 5) and the
    // video frame 3018 (5 + 13 + 3000), so the latter arrives over more than 400 appends.
    for (int i = 0; i < stream.size(); i += 7) {
      reader.Append(stream.constData() + i, std::min<std::size_t>(7, stream.size() - i));
      while (auto f = reader.Next()) types << f->type;
    }
    QCOMPARE(types, (QList<int>{int(Type::MouseMove), int(Type::Text), int(Type::VideoFrame)}));
    QCOMPARE(reader.Buffered(), std::size_t(0));
  }

  // Each row is a bare 5-byte header. Next must throw on it at once, not wait for a payload, or a
  // peer could make the reader buffer whatever length it announces.
  void FrameHeadersAreCheckedBeforeThePayloadArrives_data() {
    QTest::addColumn<QByteArray>("header");
    // 0x00010001 is 65537, one byte over 64 KiB.
    QTest::newRow("control frame over 64 KiB") << QByteArray::fromHex("0001000114");
    QTest::newRow("video frame over 4 MiB") << QByteArray::fromHex("7fffffff11");
    // A length of 0 cannot be right even without a payload, because the length counts the type
    // byte.
    QTest::newRow("empty frame") << QByteArray::fromHex("0000000011");
    QTest::newRow("unknown type") << QByteArray::fromHex("0000000277");
  }
  void FrameHeadersAreCheckedBeforeThePayloadArrives() {
    QFETCH(QByteArray, header);
    FrameReader reader;
    reader.Append(header.constData(), header.size());
    QVERIFY_THROWS_EXCEPTION(ProtocolError, reader.Next());
  }

  void BeforeTheKeysOnlyHandshakeFramesAndCloseAreRead() {
    FrameReader reader;
    // 0x003FFFFF is 4194303, just below the 4 MiB limit for video, so it is the type that gets the
    // frame refused here and not its size.
    const QByteArray video = QByteArray::fromHex("003fffff11");  // a 4 MiB video frame announced in clear
    reader.Append(video.constData(), video.size());
    QVERIFY_THROWS_EXCEPTION(ProtocolError, reader.Next(/*clearOnly=*/true));
    FrameReader ok;
    // Both frames lie in the buffer together, and the same clearOnly reads must hand them out one
    // by one in order.
    const QByteArray frames = Encode(HostConfirm{}) + Encode(Close{CloseReason::HostBusy, "busy"});
    ok.Append(frames.constData(), frames.size());
    QCOMPARE(ok.Next(true)->type, std::uint8_t(Type::HostConfirm));
    QCOMPARE(ok.Next(true)->type, std::uint8_t(Type::Close));
  }

  // The cap counts UTF-8 bytes, not characters, and a character that does not fit whole is dropped
  // whole. "ab€" takes 2 + 3 = 5 bytes, so a cap of 4 falls inside the euro sign and the cut moves
  // back to 2.
  void TextIsCutOnACodePointBoundary_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fits") << "abc" << 3 << "abc";
    QTest::newRow("ASCII") << "abcdef" << 4 << "abcd";
    QTest::newRow("inside a 2-byte character") << "aé" << 2 << "a";
    QTest::newRow("after a 2-byte character") << "aéb" << 3 << "aé";
    QTest::newRow("inside a 3-byte character") << "ab€" << 4 << "ab";
    QTest::newRow("inside a 4-byte character") << QString::fromUtf8("x\xF0\x9F\x98\x80") << 4 << "x";
    QTest::newRow("nothing fits") << "€" << 2 << "";
  }
  void TextIsCutOnACodePointBoundary() {
    QFETCH(QString, text);
    QFETCH(int, cap);
    QFETCH(QString, expected);
    const std::string cut = TruncateUtf8(text.toStdString(), static_cast<std::size_t>(cap));
    QCOMPARE(QString::fromStdString(cut), expected);
    // Checked on the bytes themselves, apart from the conversion to QString, which replaces
    // invalid sequences.
    QVERIFY(IsValidUtf8({reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size()}));
  }

  // The literal below is in pieces because a hex escape takes every hex digit that follows: "\xae"
  // joined to "ev" would swallow the "e".
  void ShownTextLosesItsControlsOnTheWayIn() {
    // An escape sequence, a forged line, C1 controls and bidirectional overrides.
    const std::string hostile =
        "Desk\x1b[31m\r\nFAKE\xc2\x85\xc2\x9b"
        "u\xe2\x80\xae"
        "ev\xe2\x81\xa6il\xe2\x80\xa8\xe2\x80\x8f";
    // Only the control characters go, not the sequence they start: the escape byte vanishes while
    // its "[31m" stays as plain text, and the line break closes up.
    const std::string clean = "Desk[31mFAKEuevil";
    QCOMPARE(std::get<Close>(RoundTrip(Close{CloseReason::HostClosed, hostile})).text, clean);
    const auto welcome = std::get<Welcome>(RoundTrip(Welcome{hostile, hostile}));
    QCOMPARE(welcome.hostName, clean);
    QCOMPARE(welcome.hostValue, clean);
    QCOMPARE(std::get<Displays>(RoundTrip(Displays{{{1, true, hostile, 640, 480}}, 1})).items[0].name, clean);
    HostState state;
    state.detail = hostile;
    // The mode's name sits in a nested struct and has to be cleaned like the outer fields.
    state.hostMode.name = "mode\xe2\x80\xae";
    const auto decoded = std::get<HostState>(RoundTrip(state));
    QCOMPARE(decoded.detail, clean);
    QCOMPARE(decoded.hostMode.name, std::string("mode"));
    // What is not a control stays, whatever its script; typed text keeps its controls.
    QCOMPARE(StripControls("Bürö \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80"),
             std::string("Bürö \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80"));
    QCOMPARE(std::get<Text>(RoundTrip(Text{"a\tb\x01"})).text, std::string("a\tb\x01"));
  }

  // Every capped field a sender fills from longer text, cut on a code point: the
  // peer must be able to read the frame.
  void LongNonAsciiTextMakesFramesThePeerReads() {
    const std::string euros = QString(200, QChar(0x20AC)).toStdString();  // 600 bytes
    const auto close = std::get<Close>(RoundTrip(Close{CloseReason::HostClosed, euros}));
    // 85 euro signs take 255 bytes; an 86th would need 258 and overrun the cap of 256.
    QCOMPARE(QString::fromStdString(close.text), QString(85, QChar(0x20AC)));  // 255 of the 256 bytes
  }

  void SealedFramesOpenOnlyInOrderAndUnchanged_data() {
    QTest::addColumn<QString>("attack");
    QTest::newRow("in order") << "";
    QTest::newRow("a flipped byte") << "flip";
    QTest::newRow("a changed length prefix") << "length";
    QTest::newRow("replayed") << "replay";
    QTest::newRow("reordered") << "reorder";
    QTest::newRow("a clear frame in between") << "inject";
    QTest::newRow("the other direction's key") << "key";
  }
  // Three frames are sealed in order, the list is changed as the row says, and everything goes
  // through one reader and one opener. Each change leaves the first frame alone, except the wrong
  // key, which spoils them all.
  void SealedFramesOpenOnlyInOrderAndUnchanged() {
    QFETCH(QString, attack);
    SealKey key{}, other{};
    key.fill(0x42);
    other.fill(0x43);
    FrameSealer sealer(key);
    FrameOpener opener(attack == "key" ? other : key);
    QList<QByteArray> frames{sealer.Seal(Encode(MouseMove{1, 2})), sealer.Seal(Encode(Text{"second"})),
                             sealer.Seal(Encode(VideoFrame{1, 2, VideoFlagKey, QByteArray(200000, 'v')}))};
    // The type is inside the seal: nothing of the clear frame shows.
    QVERIFY(!frames[1].contains("second"));
    // Offset 9 lies past the 4-byte length prefix, inside the sealed body, so the framing stays
    // intact and the opener has to notice.
    if (attack == "flip") frames[1][9] = static_cast<char>(frames[1][9] ^ 1);
    // Adding a byte along with the length keeps the frame consistent for the reader, so the
    // refusal must come from the opener. Raising only the low length byte works while it is below
    // 0xFF.
    if (attack == "length") frames[1].append('x'), frames[1][3] = static_cast<char>(frames[1][3] + 1);
    if (attack == "replay") frames[1] = frames[0];
    if (attack == "reorder") frames.swapItemsAt(1, 2);
    if (attack == "inject") frames.insert(1, Encode(Key{65, true}));
    FrameReader reader;
    for (const auto& f : frames) reader.Append(f.constData(), static_cast<std::size_t>(f.size()));
    QList<int> types;
    // The try block covers both steps, since a changed stream may be refused by the reader for its
    // length or by the opener for its seal.
    try {
      while (auto sealed = reader.NextSealed()) types << opener.Open(*sealed).type;
    } catch (const ProtocolError& e) {
      QCOMPARE(e.Reason(), CloseReason::ProtocolError);
      QVERIFY(!attack.isEmpty());
      // At most the untouched first frame may have opened; nothing from the changed place onwards
      // may come through.
      QVERIFY(types.size() <= 1);
      return;
    }
    // Reached only when nothing was thrown, which is right for the unchanged row alone.
    QVERIFY(attack.isEmpty());
    QCOMPARE(types, (QList<int>{int(Type::MouseMove), int(Type::Text), int(Type::VideoFrame)}));
  }

  void SealedFrameLengthsAreCheckedBeforeTheBodyArrives() {
    FrameReader reader;
    // Only the length is given, as the type of a sealed frame is hidden and cannot take part in
    // this check.
    const QByteArray header = QByteArray::fromHex("7fffffff");
    reader.Append(header.constData(), header.size());
    QVERIFY_THROWS_EXCEPTION(ProtocolError, reader.NextSealed());
    FrameReader tiny;
    // The whole 5-byte body has arrived, so the refusal is about a length too small for a sealed
    // frame and not about missing data.
    const QByteArray shortFrame = QByteArray::fromHex("00000005") + QByteArray(5, 'x');
    tiny.Append(shortFrame.constData(), shortFrame.size());
    QVERIFY_THROWS_EXCEPTION(ProtocolError, tiny.NextSealed());
  }
};

QTEST_GUILESS_MAIN(SessionWireTests)
#include "SessionWireTests.moc"
