/*
 * Checks the small protocol helpers: account input validation, capability sets and their byte
 * form, codec and display selection, and typed access to decoded objects. The table tests run once
 * per row of their _data function. The last test follows the whole path from text through Base64
 * and a codec to a typed object, using the helper codecs below to see where a failure stops and
 * which failures get through as exceptions.
 */
#include <QTest>

#include <stdexcept>

#include "brennix/protocol/AccountInputValidation.h"
#include "brennix/protocol/CapabilitySet.h"
#include "brennix/protocol/ProtocolCodes.h"
#include "brennix/protocol/ProtocolValue.h"

using namespace brennix::protocol;

namespace {
// A second ProtocolObject type, for typed reads that find an object other than the one asked for.
struct Unrelated final : ProtocolObject {};

// Counts calls so a test can tell whether the codec was asked at all.
class CountingCodec final : public ProtocolCodec {
 public:
  // Mutable because Decode is const but still has to count.
  mutable int calls = 0;
  bool Decode(QByteArrayView bytes, std::shared_ptr<const ProtocolObject>& value) const override {
    ++calls;
    return CapabilitySetCodec().Decode(bytes, value);
  }
};

// Lets a test tell an exception thrown inside a codec from an ordinary refusal, which is a false
// result.
class ThrowingCodec final : public ProtocolCodec {
 public:
  bool Decode(QByteArrayView, std::shared_ptr<const ProtocolObject>&) const override {
    throw std::runtime_error("codec failure");
  }
};

// Takes ints so that bytes such as 0x80 can be written in braces without a narrowing error; the
// cast keeps the low byte.
QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}
}  // namespace

class ProtocolHelpersTests : public QObject {
  Q_OBJECT

 private slots:
  void emailValidation_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("plain") << "ann@example.com" << true;
    QTest::newRow("surrounding spaces") << "  ann@example.com " << true;
    QTest::newRow("subdomain, plus tag") << "ann+tv@mail.example.co.uk" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("only spaces") << "   " << false;
    QTest::newRow("no at") << "ann.example.com" << false;
    QTest::newRow("two ats") << "ann@bob@example.com" << false;
    QTest::newRow("nothing before at") << "@example.com" << false;
    QTest::newRow("nothing after at") << "ann@" << false;
    QTest::newRow("domain without dot") << "ann@localhost" << false;
    QTest::newRow("empty domain label") << "ann@example..com" << false;
    QTest::newRow("inner space") << "an n@example.com" << false;
    QTest::newRow("local double dot") << "a..n@example.com" << false;
    // 250 characters plus the 12 of "@example.com" make 262.
    QTest::newRow("too long") << QString(250, u'a') + "@example.com" << false;
  }
  void emailValidation() {
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    const std::optional<QString> error = AccountInputValidation::ValidateEmail(text);
    QCOMPARE(!error.has_value(), acceptable);
    // A refusal must carry a message, not just an empty string.
    if (error) QVERIFY(!error->isEmpty());
  }

  void passwordValidation_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("nine characters") << "abcdefghi" << false;
    QTest::newRow("ten characters") << "abcdefghij" << true;
    // Long enough, yet refused because it holds nothing but spaces.
    QTest::newRow("ten spaces") << QString(10, u' ') << false;
    // Five emoji are ten UTF-16 units but five characters.
    QTest::newRow("five emoji")
        << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80")
        << false;
    // This row and the next fix the upper bound: 128 characters pass, 129 do not.
    QTest::newRow("longest") << QString(128, u'x') << true;
    QTest::newRow("too long") << QString(129, u'x') << false;
  }
  void passwordValidation() {
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    const std::optional<QString> error = AccountInputValidation::ValidatePassword(text);
    QCOMPARE(!error.has_value(), acceptable);
  }

  void capabilitySetSupportsOnlyListedCodes() {
    // Unsorted and with 400 twice, so the checks below also show that neither order nor repetition
    // matters to equality.
    const CapabilitySet set{400, 0x8001, 100, 400};
    QVERIFY(set.Supports(100));
    QVERIFY(set.Supports(0x8001));
    QVERIFY(!set.Supports(200));
    QVERIFY(!CapabilitySet().Supports(0));
    QCOMPARE(set.Count(), 3);  // duplicates collapse
    QCOMPARE(set, (CapabilitySet{100, 400, 0x8001}));
  }

  void capabilitySetWireForm_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<int>("count");
    QTest::newRow("empty set") << Bytes({0, 0}) << true << 0;
    // Low byte first: 2, 0 is the count, 0x64, 0 is code 100, and 0x01, 0x80 is code 0x8001.
    QTest::newRow("two codes") << Bytes({2, 0, 0x64, 0, 0x01, 0x80}) << true << 2;
    QTest::newRow("no count") << Bytes({1}) << false << 0;
    // The count promises two codes but the bytes end after one.
    QTest::newRow("truncated") << Bytes({2, 0, 0x64, 0}) << false << 0;
    // A count of 1 accounts for four bytes, so the fifth makes the whole input malformed.
    QTest::newRow("trailing byte") << Bytes({1, 0, 0x64, 0, 9}) << false << 0;
    QTest::newRow("count beyond limit") << [] {
      QByteArray b = Bytes({0x01, 0x04});  // 1025
      // All 2050 bytes for 1025 codes are present, so the input is refused for its count and not
      // for being cut short.
      b.append(QByteArray(2 * 1025, '\0'));
      return b;
    }() << false << 0;
  }
  void capabilitySetWireForm() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, wellFormed);
    QFETCH(int, count);
    const std::optional<CapabilitySet> set = CapabilitySet::Decode(bytes);
    QCOMPARE(set.has_value(), wellFormed);
    if (set) {
      QCOMPARE(set->Count(), count);
      // Encoding must give back the exact bytes that were decoded. The two-code row lists its
      // codes in ascending order.
      QCOMPARE(set->Encode(), bytes);
    }
  }

  void frameKindReadsAsSurfaceFlag() {
    QCOMPARE(ProtocolCodes::Normalize(FrameKind::Surface), std::uint8_t{1});
    QCOMPARE(ProtocolCodes::Normalize(FrameKind::Bitmap), std::uint8_t{0});
    // A kind that is not Surface reads as 0, even a number such as 200.
    QCOMPARE(ProtocolCodes::Normalize(200), std::uint8_t{0});
  }

  void selectableCodes_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("selectable");
    QTest::newRow("av1") << "av1" << true;
    // Trimming, lower-casing and removing the dot give "h265", whose canonical code is "hevc".
    QTest::newRow("HEVC spelled H.265") << " H.265 " << true;
    // It has a canonical code, but IsSelectable accepts only hevc and av1.
    QTest::newRow("h264 is always there") << "h264" << false;
    QTest::newRow("automatic") << "auto" << false;
    QTest::newRow("unknown") << "vp9" << false;
    QTest::newRow("empty") << "" << false;
  }
  void selectableCodes() {
    QFETCH(QString, code);
    QFETCH(bool, selectable);
    QCOMPARE(ProtocolCodes::IsSelectable(code), selectable);
  }

  void currentDisplayAndArrangement() {
    const HostDisplay a{7, 2, false, "Side", 1280, 1024};
    const HostDisplay b{3, 1, true, "Main", 2560, 1440};
    const HostDisplay c{9, 3, false, "TV", 1920, 1080};
    // The primary display wins although it is second in the list.
    QCOMPARE(ProtocolCodes::Describe({a, b, c}), std::optional<HostDisplay>(b));
    // With no primary display, the first in the list is taken.
    QCOMPARE(ProtocolCodes::Describe({a, c}), std::optional<HostDisplay>(a));
    QVERIFY(!ProtocolCodes::Describe({}).has_value());
    // Shares Id 7 with the first display but differs in every other field, so the result shows
    // which of the two was kept.
    const HostDisplay again{7, 5, true, "Side again", 1, 1};
    // The later entry with Id 7 is dropped, then Numbers 1, 2 and 3 give the order b, a, c.
    QCOMPARE(ProtocolCodes::Arrange({c, a, b, again}), (QList<HostDisplay>{b, a, c}));
  }

  void typedAccessOfHeldObjects() {
    std::shared_ptr<const CapabilitySet> set;
    QVERIFY(ProtocolValue(std::make_shared<const CapabilitySet>(CapabilitySet{5})).TryGetAs(set));
    QVERIFY(set->Supports(5));

    // An unrelated held type, and nothing held: false and a null result.
    QVERIFY(!ProtocolValue(std::make_shared<const Unrelated>()).TryGetAs(set));
    // The pointer still held the set from the successful read above, so null here proves that a
    // failed read clears it.
    QVERIFY(set == nullptr);
    std::shared_ptr<const ProtocolObject> any;
    QVERIFY(!ProtocolValue().TryGet(any));
    QVERIFY(!ProtocolValue().TryGetAs(set));
  }

  void parseFromText() {
    CountingCodec codec;
    // Starts out non-null, so the check after the first call shows that failure resets it.
    std::shared_ptr<const CapabilitySet> set = std::make_shared<const CapabilitySet>();

    QVERIFY(!ProtocolCodec::TryParseAs(std::nullopt, codec, set));
    QVERIFY(set == nullptr);
    QVERIFY(!ProtocolCodec::TryParseAs(QString("not*base64!"), codec, set));
    // Two characters: DecodeText refuses a length that is not a multiple of 4.
    QVERIFY(!ProtocolCodec::TryParseAs(QString("AQ"), codec, set));  // unpadded
    // Missing or malformed text must be refused before the codec is asked.
    QCOMPARE(codec.calls, 0);

    const QString text = ProtocolCodec::EncodeText(CapabilitySet{100, 200}.Encode());
    QVERIFY(ProtocolCodec::TryParseAs(std::optional<QString>(text), codec, set));
    QCOMPARE(*set, (CapabilitySet{100, 200}));

    // Well-formed text the codec refuses, and a decoded object of another type.
    QVERIFY(!ProtocolCodec::TryParseAs(std::optional<QString>(ProtocolCodec::EncodeText(Bytes({5}))), codec, set));
    std::shared_ptr<const Unrelated> unrelated;
    // The same text decodes to a CapabilitySet, so only the requested type makes this fail.
    QVERIFY(!ProtocolCodec::TryParseAs(std::optional<QString>(text), codec, unrelated));
    QVERIFY(unrelated == nullptr);

    // Only format errors of the text are turned into false.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             ProtocolCodec::TryParseAs(std::optional<QString>(text), ThrowingCodec(), set));
  }
};

// Runs under a QCoreApplication, so no display is needed. The .moc include has to follow because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ProtocolHelpersTests)
#include "ProtocolHelpersTests.moc"
