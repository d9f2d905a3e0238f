// The key exchange: CPace on ristretto255 against the published test vectors of
// draft-irtf-cfrg-cpace (appendix "CPace using group ristretto255 and hash
// SHA-512"), and the confirmation over the handshake's transcript.
#include <QtTest>

#include "brennix/client/SessionKeyExchange.h"
#include "brennix/client/SessionWire.h"

using namespace brennix::client;
using namespace brennix::client::kex;

namespace {
// Checks the key exchange from the inside out: first length prefixes, the generator and scalar
// multiplication against fixed hex, then whole Handshake pairs. A Run holds the client's and the
// host's side with both encoded hellos. In the confirmation tests each side absorbs the hellos in
// wire order, takes the other's share through Complete, and only then are tags compared. No socket
// is involved: frames and shares are handed over directly.
Bytes Hex(const char* hex) {
  const QByteArray b = QByteArray::fromHex(hex);
  return Bytes(b.begin(), b.end());
}
template <std::size_t N>
std::array<std::uint8_t, N> HexArray(const char* hex) {
  const Bytes b = Hex(hex);
  std::array<std::uint8_t, N> a{};
  // A literal of the wrong length leaves the array all zero instead of being cut short or
  // overrunning it.
  if (b.size() == N) std::copy(b.begin(), b.end(), a.begin());
  return a;
}
template <class T>
QByteArray ToHex(const T& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toHex();
}

// The document's inputs.
const Bytes kPrs = Hex("50617373776f7264");  // "Password"
const Bytes kCi = Hex("6f630b425f726573706f6e6465720b415f696e69746961746f72");
const Sid kSid = HexArray<16>("7e4b4791d6a8ef019b936c79fb7f2c57");
const Scalar kYa = HexArray<32>("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08");
const Scalar kYb = HexArray<32>("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d");

// One run of the exchange between the two sides, over the frames they would send.
struct Run {
  Handshake client;
  Handshake host;
  QByteArray hello, hostHello, hostConfirm;
  // Code and session id are the same on both sides, so only the secrets can differ. The frames are
  // encoded in the body because they need the shares, which exist once both handshakes are
  // constructed.
  Run(const char* clientSecret, const char* hostSecret)
      : client(clientSecret, "123456789", kSid), host(hostSecret, "123456789", kSid) {
    hello = wire::Encode(wire::ClientHello{wire::ProtocolVersion, "123456789", kSid, client.Share()});
    hostHello = wire::Encode(wire::HostHello{wire::ProtocolVersion, host.Share()});
  }
};
}  // namespace

class SessionKeyExchangeTests : public QObject {
  Q_OBJECT
 private slots:
  void TheLengthPrefixIsLeb128() {
    QCOMPARE(ToHex(PrependLength(Hex(""))), QByteArray("00"));
    QCOMPARE(ToHex(PrependLength(Hex("31323334"))), QByteArray("0431323334"));
    // 128 is the first length that needs two bytes: the low seven bits are 0, sent as 80 with the
    // continuation bit, then 01. The next 00 01 are the first two content bytes.
    Bytes big(128);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
    QCOMPARE(ToHex(PrependLength(big)).left(8), QByteArray("80010001"));
  }

  void TheGeneratorMatchesTheVector() {
    // Each field carries its own length: 08 before the eight bytes of kPrs, 64 before 100 zero
    // bytes, 1a before the 26 bytes of kCi, 10 before the 16 of kSid. The zeros bring the part
    // before kCi to 1+17+1+8+1+100 = 128 bytes, one full SHA-512 block.
    QCOMPARE(ToHex(GeneratorString(kPrs, kCi, kSid)),
             QByteArray("11435061636552697374726574746f3235350850617373776f726464"
                        "00000000000000000000000000000000000000000000000000000000"
                        "00000000000000000000000000000000000000000000000000000000"
                        "00000000000000000000000000000000000000000000000000000000"
                        "000000000000000000000000000000001a6f630b425f726573706f6e"
                        "6465720b415f696e69746961746f72107e4b4791d6a8ef019b936c79"
                        "fb7f2c57"));
    QCOMPARE(ToHex(CalculateGenerator(kPrs, kCi, kSid)),
             QByteArray("a6fc82c3b8968fbb2e06fee81ca858586dea50d248f0c7ca6a18b0902a30b36b"));
  }

  void SharesSecretAndIskMatchTheVectors() {
    const Element g = CalculateGenerator(kPrs, kCi, kSid);
    const auto ya = ScalarMultVfy(kYa, g);
    const auto yb = ScalarMultVfy(kYb, g);
    // ScalarMultVfy returns an empty optional for a refused point, so this has to pass before
    // either share is dereferenced.
    QVERIFY(ya && yb);
    QCOMPARE(ToHex(*ya), QByteArray("d40fb265a7abeaee7939d91a585fe59f7053f982c296ec413c624c669308f87a"));
    QCOMPARE(ToHex(*yb), QByteArray("08bcf6e9777a9c313a3db6daa510f2d398403319c2341bd506a92e672eb7e307"));
    // Each side multiplies the other's share by its own scalar; both orders must reach the same
    // point.
    const auto ka = ScalarMultVfy(kYa, *yb);
    const auto kb = ScalarMultVfy(kYb, *ya);
    QVERIFY(ka && kb);
    QCOMPARE(ToHex(*ka), QByteArray("e22b1ef7788f661478f3cddd4c600774fc0f41e6b711569190ff88fa0e607e09"));
    QCOMPARE(*ka, *kb);
    const Bytes ada = Hex("414461"), adb = Hex("414462");
    // The vector holds for this order only: the initiator's share and data first, then the
    // responder's.
    QCOMPARE(ToHex(IntermediateKey(kSid, *ka, *ya, ada, *yb, adb)),
             QByteArray("4c5469a16b2364c4b944ebc1a79e51d1674ad47db26e8718154f59faebfaa52d"
                        "8346f30aa58377117eb20d527f2cbc5c76381f7fd372e89df8239f87f2e02ed1"));
  }

  void InvalidPointsAreRefused_data() {
    QTest::addColumn<QByteArray>("point");
    // From the document's invalid inputs for scalar_mult_vfy.
    QTest::newRow("not on the group") << QByteArray::fromHex(
        "2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c");
    // Multiplying the neutral element gives the neutral element whatever the scalar, so accepting
    // it would make the shared point independent of both secrets.
    QTest::newRow("the neutral element") << QByteArray(32, '\0');
    // All ff bytes encode a number above the field prime 2^255-19.
    QTest::newRow("non-canonical") << QByteArray(32, '\xff');
  }
  void InvalidPointsAreRefused() {
    QFETCH(QByteArray, point);
    Element e{};
    std::copy(point.begin(), point.end(), e.begin());
    const Scalar s = HexArray<32>("7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05");
    QVERIFY(!ScalarMultVfy(s, e));
    // The refusal must also reach the caller of the handshake, as a false from Complete.
    Handshake side("secret", "123456789", kSid);
    QVERIFY(!side.Complete(e, true));
  }

  void TheProtocolsHandshakeRunsTheDocumentsCPace() {
    // With the document's scalars, our Handshake produces the document's shares when
    // fed its PRS; the channel identifier is ours (it binds the code).
    const std::string password = "Password";
    // The fourth argument fixes the scalar; without it each Handshake draws its own.
    Handshake a(password, "123456789", kSid, kYa);
    const Element g = CalculateGenerator(kPrs, ChannelIdentifier("123456789"), kSid);
    QCOMPARE(a.Share(), *ScalarMultVfy(kYa, g));
    // 0f precedes 15 bytes of label and 09 the nine digits of the code. The space in the literal
    // is removed before comparing.
    QCOMPARE(ToHex(ChannelIdentifier("123456789")),
             QByteArray("0f42524e582d73657373696f6e2d7632093132333435363738 39").replace(" ", ""));
  }

  void TheRightSecretConfirmsBothWays() {
    Run run("correct horse", "correct horse");
    // Each side absorbs its own frame as well as the other's, since the tags match only over equal
    // transcripts.
    for (auto* side : {&run.client, &run.host}) {
      side->Absorb(run.hello);
      side->Absorb(run.hostHello);
    }
    // The flag is true on the client's side and false on the host's.
    QVERIFY(run.client.Complete(run.host.Share(), true));
    QVERIFY(run.host.Complete(run.client.Share(), false));
    QVERIFY(TagsEqual(run.client.HostTag(), run.host.HostTag()));
    const QByteArray confirm = wire::Encode(wire::HostConfirm{run.host.HostTag()});
    // Both sides take in the HostConfirm before a client tag is read, so their transcripts are
    // still equal at that point.
    run.client.Absorb(confirm);
    run.host.Absorb(confirm);
    QVERIFY(TagsEqual(run.client.ClientTag(), run.host.ClientTag()));
    QVERIFY(!TagsEqual(run.client.ClientTag(), run.client.HostTag()));  // a tag cannot be reflected
    const QByteArray clientConfirm = wire::Encode(wire::ClientConfirm{run.client.ClientTag()});
    run.client.Absorb(clientConfirm);
    run.host.Absorb(clientConfirm);
    const TrafficKeys a = run.client.Keys(), b = run.host.Keys();
    QCOMPARE(a.clientToHost, b.clientToHost);
    QCOMPARE(a.hostToClient, b.hostToClient);
    QVERIFY(a.clientToHost != a.hostToClient);
  }

  void AWrongSecretOrARewrittenFieldFailsTheConfirmation_data() {
    QTest::addColumn<QString>("hostSecret");
    QTest::addColumn<int>("rewrittenByte");  // in the host's copy of the ClientHello, -1: none
    QTest::newRow("wrong secret") << "correct horsf" << -1;
    QTest::newRow("rewritten version") << "correct horse" << 9;
    QTest::newRow("rewritten magic") << "correct horse" << 5;
    QTest::newRow("rewritten length prefix") << "correct horse" << 3;
  }
  void AWrongSecretOrARewrittenFieldFailsTheConfirmation() {
    QFETCH(QString, hostSecret);
    QFETCH(int, rewrittenByte);
    Run run("correct horse", hostSecret.toUtf8().constData());
    QByteArray seenByHost = run.hello;
    // Flipping one bit keeps the frame's length. The host still gets the genuine share below, so
    // in these rows only the transcript differs.
    if (rewrittenByte >= 0) seenByHost[rewrittenByte] = static_cast<char>(seenByHost[rewrittenByte] ^ 0x01);
    run.client.Absorb(run.hello);
    run.host.Absorb(seenByHost);
    run.client.Absorb(run.hostHello);
    run.host.Absorb(run.hostHello);
    // Complete succeeds even with the wrong secret, because the other share is still a valid
    // point. The mismatch shows only when the tags are compared.
    QVERIFY(run.client.Complete(run.host.Share(), true));
    QVERIFY(run.host.Complete(run.client.Share(), false));
    QVERIFY(!TagsEqual(run.client.HostTag(), run.host.HostTag()));
  }

  void EveryRunIsFresh() {
    QVERIFY(RandomSid() != RandomSid());
    // Secret, code and session id are equal, so only the scalars can make the shares differ.
    Handshake a("s", "123456789", kSid), b("s", "123456789", kSid);
    QVERIFY(a.Share() != b.Share());  // fresh scalars
  }
};

QTEST_GUILESS_MAIN(SessionKeyExchangeTests)
#include "SessionKeyExchangeTests.moc"
