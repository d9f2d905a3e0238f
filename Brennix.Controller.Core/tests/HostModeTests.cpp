/*
 * Checks the value types and lookup tables behind the host's modes, option codes and connection
 * states, with no server or network involved. A mode is parsed from its code, may have its frame
 * rate replaced by a user preference, and is offered depending on the host's capabilities. The
 * lookups share one pattern: input outside a table gives a defined fallback instead of an error.
 * Further tests check the tables themselves for order, gaps and duplicates, since the lookups
 * depend on them.
 */
#include <QTest>

#include <set>

#include "brennix/core/ConnectionStateText.h"
#include "brennix/core/HostMode.h"
#include "brennix/core/OptionCodeCatalog.h"

using namespace brennix::core;
using brennix::protocol::CapabilitySet;
namespace Caps = brennix::protocol::CapabilityCodes;

class HostModeTests : public QObject {
  Q_OBJECT

 private slots:
  void packedWordCarriesKindAndRate() {
    // The kind sits in the lowest byte and the rate in the third: 'Q' is 0x51 and 60 is 0x3C,
    // which gives 0x003C0051.
    const HostMode mode("x", 7, 'Q', 60);
    QCOMPARE(mode.Packed(), 0x003C0051);
    // Opaque bytes survive a frame-rate change.
    const HostMode opaque = HostMode::FromPacked("x", 7, static_cast<std::int32_t>(0xAB12CD51u));
    // Only the third byte may change. 90 is 0x5A, so 0xAB12CD51 becomes 0xAB5ACD51, with 0xAB and
    // 0xCD kept as they came.
    const HostMode changed = opaque.WithFrameRate(90);
    QCOMPARE(changed.Kind(), std::uint8_t{0x51});
    QCOMPARE(changed.FrameRate(), std::uint8_t{90});
    // Compared as unsigned because the top bit is set, which makes the packed signed value
    // negative.
    QCOMPARE(static_cast<std::uint32_t>(changed.Packed()), 0xAB5ACD51u);
  }

  void equalityCoversEveryMember() {
    const HostMode base("detail", 1, 'Q', 60);
    // Written with != on purpose, so that this operator is tested for equal values as well as for
    // different ones.
    QVERIFY(!(base != HostMode("detail", 1, 'Q', 60)));
    QVERIFY(base != base.WithFrameRate(61));
    QVERIFY(base != HostMode("detail", 2, 'Q', 60));
    QVERIFY(base != HostMode("fluid", 1, 'Q', 60));
    // 0x0100 touches the second byte, outside kind and rate. Two modes that agree in all their
    // readable parts must still differ when these bytes do.
    QVERIFY(base != HostMode::FromPacked("detail", 1, base.Packed() | 0x0100));  // an opaque byte
  }

  void toStringNamesEveryMember() {
    const QString text = HostMode("lite", 2000, HostMode::FixedRateKind, 30).ToString();
    for (const char* part : {"lite", "2000", "'#'", "30 fps"}) QVERIFY2(text.contains(part), qPrintable(text));
    QVERIFY(HostModes::Default().ToString().contains("auto"));
  }

  void parseKnownAndUnknownCodes() {
    // Collecting the names in a set shows that the five codes are distinct. If one fell back to
    // the default mode, the name check would fail first.
    std::set<QString> names;
    for (const char* code : {HostModes::NormalCode, HostModes::DetailCode, HostModes::FluidCode,
                             HostModes::FluidHighCode, HostModes::LiteCode}) {
      const HostMode mode = HostModes::Parse(code);
      QCOMPARE(mode.Name(), QString(code));
      names.insert(mode.Name());
    }
    QCOMPARE(names.size(), std::size_t{5});
    QCOMPARE(HostModes::Parse("normal"), HostModes::Default());
    // An unknown code gives the default mode, and so does a known one in the wrong case: "Detail"
    // is not "detail".
    QCOMPARE(HostModes::Parse("Detail"), HostModes::Default());  // exact comparison
    QCOMPARE(HostModes::Parse(""), HostModes::Default());
    QCOMPARE(HostModes::Parse(HostModes::LiteCode).Kind(), HostMode::FixedRateKind);
  }

  void frameRatePreference_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("preference");
    QTest::addColumn<int>("sentRate");
    QTest::newRow("automatic mode, 60 wanted") << "normal" << 60 << 60;
    QTest::newRow("fixed 60 mode, 120 wanted") << "fluid" << 120 << 120;
    // "lite" has the fixed-rate kind, so a wish for 60 leaves its rate of 30 alone.
    QTest::newRow("fixed-rate kind keeps its rate") << "lite" << 60 << 30;
    QTest::newRow("automatic preference changes nothing") << "fluid" << 0 << 60;
    // 255 is the rate the automatic mode itself carries, and a preference of 0 leaves it there.
    QTest::newRow("automatic preference, automatic mode") << "normal" << 0 << 255;
    // 255 would fit in the rate byte but is no real frame rate, so as a preference it is ignored
    // and "fluid" keeps its 60. Negative numbers are treated the same way.
    QTest::newRow("255 is not a rate") << "fluid" << 255 << 60;
    QTest::newRow("negative") << "fluid" << -5 << 60;
  }
  void frameRatePreference() {
    QFETCH(QString, code);
    QFETCH(int, preference);
    QFETCH(int, sentRate);
    const HostMode requested = HostModes::Parse(code);
    const HostMode sent = HostModes::ApplyFrameRate(requested, preference);
    QCOMPARE(int(sent.FrameRate()), sentRate);
    // Applying a rate must not touch the rest of the mode, or the host would be asked for
    // something the user did not choose.
    QCOMPARE(sent.Name(), requested.Name());
    QCOMPARE(sent.Kind(), requested.Kind());
    QCOMPARE(sent.Arg(), requested.Arg());
  }

  void availabilityFollowsCapabilities() {
    const CapabilitySet none;
    const CapabilitySet some{Caps::HostModeFluid, Caps::HostModeLite};
    // The default mode needs no capability, so there is something to choose even for a host that
    // announces none.
    QVERIFY(HostModes::IsAvailable(HostModes::Default(), none));
    QVERIFY(!HostModes::IsAvailable(HostModes::Parse("detail"), some));
    QVERIFY(HostModes::IsAvailable(HostModes::Parse("fluid"), some));
    // Availability must not depend on the rate. Otherwise a mode would vanish once the user's
    // preference had been applied to it.
    QVERIFY(HostModes::IsAvailable(HostModes::Parse("fluid").WithFrameRate(90), some));
    // "fluid120" needs a capability of its own; that of "fluid" does not cover it. It also must
    // not parse to the default mode, which would count as available.
    QVERIFY(!HostModes::IsAvailable(HostModes::Parse("fluid120"), some));
    // A mode outside the known ones is unavailable, whatever its kind byte says.
    QVERIFY(!HostModes::IsAvailable(HostMode("mystery", 0, 'Z', 1), CapabilitySet{Caps::HostModeFluid}));
  }

  void hostOptionTableAndStoredValue_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("code");
    QTest::newRow("automatic") << 0 << 0;
    QTest::newRow("table value") << 200 << 200;
    QTest::newRow("not in table") << 150 << 0;
    // 65736 cut to 16 bits would be 200, a valid table value. The range must therefore be checked
    // before the number is narrowed.
    QTest::newRow("beyond 16 bits, low bits in table") << 65536 + 200 << 0;
    QTest::newRow("negative") << -200 << 0;
  }
  void hostOptionTableAndStoredValue() {
    QFETCH(int, stored);
    QFETCH(int, code);
    QCOMPARE(int(HostModes::ParseShortCode(stored)), code);
    // The same value is tried as text, so both overloads must agree on each row, including the
    // negative one.
    QCOMPARE(int(HostModes::ParseShortCode(QString::number(stored))), code);
  }

  void hostOptionTableIsOrderedAndDistinct() {
    const auto& table = HostModes::Alternate();
    QVERIFY(table.size() >= 2);
    // 0 is the automatic entry and also the result for a value that is not in the table, so it has
    // to exist and come first.
    QCOMPARE(table.front().Code, std::uint16_t{0});
    for (std::size_t i = 1; i < table.size(); ++i) {
      // Strictly rising codes also rule out duplicates, so no separate check is needed.
      QVERIFY(table[i - 1].Code < table[i].Code);
      QVERIFY(table[i].Code < 0x8000);  // never collides with a feature code
      QVERIFY(!table[i].Label.isEmpty());
    }
    QCOMPARE(int(HostModes::ParseShortCode(QString("garbage"))), 0);
  }

  void optionCodeNormalizeAndLabel_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("canonical");
    QTest::addColumn<QString>("label");
    QTest::newRow("canonical h264") << "h264"
                                    << "h264"
                                    << "H.264";
    QTest::newRow("spelled H.264") << "H.264"
                                   << "h264"
                                   << "H.264";
    QTest::newRow("avc") << "avc"
                         << "h264"
                         << "H.264";
    QTest::newRow("HEVC") << " HEVC "
                          << "hevc"
                          << "HEVC (H.265)";
    QTest::newRow("av1") << "av1"
                         << "av1"
                         << "AV1";
    QTest::newRow("automatic") << "auto"
                               << "auto"
                               << "Automatic";
    // Empty input becomes "auto" when normalized but gets an empty label, not "Automatic": nothing
    // was given, so nothing is shown.
    QTest::newRow("empty") << ""
                           << "auto"
                           << "";
    // An unknown code is treated as "auto", while its label is the trimmed input, so the user
    // still sees what was stored.
    QTest::newRow("unknown shows itself") << " vp9 "
                                          << "auto"
                                          << "vp9";
  }
  void optionCodeNormalizeAndLabel() {
    QFETCH(QString, code);
    QFETCH(QString, canonical);
    QFETCH(QString, label);
    QCOMPARE(OptionCodeCatalog::Normalize(code), canonical);
    // Normalizing twice must change nothing, so a stored canonical code can safely be passed
    // through again.
    QCOMPARE(OptionCodeCatalog::Normalize(canonical), canonical);
    QCOMPARE(OptionCodeCatalog::GetLabel(code), label);
  }

  void catalogueHoldsEachCanonicalCodeOnce() {
    std::set<QString> codes;
    for (const OptionCodeEntry& entry : OptionCodeCatalog::Entries()) {
      // An entry whose code normalized to something else could not be found again through its own
      // canonical form.
      QCOMPARE(OptionCodeCatalog::Normalize(entry.Code), entry.Code);
      // insert reports false in second when the value is already there, which turns a duplicate
      // code into a test failure.
      QVERIFY(codes.insert(entry.Code).second);
    }
    QVERIFY(codes.count(OptionCodeCatalog::AutomaticCode) == 1);
    QCOMPARE(QString(OptionCodeCatalog::AutomaticCode).size(), 4);
  }

  // Each text must say what the client's state means: 2 is the TCP connect, 6 the
  // orderly close, 7 a stall; the client never reconnects by itself.
  void connectionStateTexts_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("created") << ConnectionStates::Created << "Starting";
    QTest::newRow("resolving") << ConnectionStates::Resolving << "Finding the host";
    QTest::newRow("TCP connect") << ConnectionStates::Connecting << "Connecting";
    QTest::newRow("handshake") << ConnectionStates::Authenticating << "Signing in to the host";
    QTest::newRow("waiting for video") << ConnectionStates::WaitingForVideo << "Waiting for video";
    QTest::newRow("streaming") << ConnectionStates::Streaming << "Streaming";
    QTest::newRow("disconnecting") << ConnectionStates::Disconnecting << "Disconnecting";
    QTest::newRow("stalled") << ConnectionStates::Stalled << "Connection stalled";
    QTest::newRow("ended") << ConnectionStates::Ended << "Disconnected";
    // Numbers on either side of the table must give a text with the number in it and not read
    // outside the table.
    QTest::newRow("above the table") << 12 << "Unknown state (12)";
    QTest::newRow("negative") << -1 << "Unknown state (-1)";
  }
  void connectionStateTexts() {
    QFETCH(int, state);
    QFETCH(QString, text);
    QCOMPARE(ConnectionStateText::Get(state), text);
  }

  void connectionStateTableFollowsTheStateNumbers() {
    // The table must run without gaps from 0 to Ended, with each state at the index equal to its
    // number. A new state in the middle shifts the later ones and needs its row at the same place.
    QCOMPARE(int(ConnectionStates::Table.size()), ConnectionStates::Ended + 1);
    std::set<QString> texts;
    for (std::size_t i = 0; i < ConnectionStates::Table.size(); ++i) {
      QCOMPARE(ConnectionStates::Table[i].State, int(i));
      QVERIFY(texts.insert(QString::fromLatin1(ConnectionStates::Table[i].Text)).second);  // no two alike
      QVERIFY(!QString::fromLatin1(ConnectionStates::Table[i].Text).contains("Reconnect"));
    }
  }
};

QTEST_GUILESS_MAIN(HostModeTests)
#include "HostModeTests.moc"
