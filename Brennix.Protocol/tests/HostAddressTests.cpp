/*
 * Checks how typed text becomes a server address, a direct host address or a directory scope. Each
 * table function ending in _data supplies rows to the test of the same name, which Qt Test runs
 * once per row. The remaining tests cover the fallback address, the direct URL builder and the
 * scope's origin, and they use ServerAddress to confirm that built URLs can be used.
 */
#include <QtTest>

#include "brennix/protocol/DirectoryScope.h"
#include "brennix/protocol/HostEndpoints.h"
#include "brennix/protocol/ServerAddress.h"

using namespace brennix::protocol;

class HostAddressTests : public QObject {
  Q_OBJECT
 private slots:
  // An empty canonical column means the text must be refused. The other rows show the exact
  // spelling expected, closing slash included.
  void normalizeGivesTheCanonicalForm_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("blanks around") << "  https://Example.NET/api  "
                                   << "https://example.net/api/";
    QTest::newRow("no scheme reads as https") << "example.net"
                                              << "https://example.net/";
    QTest::newRow("default port dropped") << "https://example.net:443/"
                                          << "https://example.net/";
    // Only 443 with https and 80 with http are dropped, so 8080 stays in the result.
    QTest::newRow("other port kept") << "http://127.0.0.1:8080"
                                     << "http://127.0.0.1:8080/";
    QTest::newRow("closing slash kept") << "https://example.net/sub/"
                                        << "https://example.net/sub/";
    QTest::newRow("scheme case") << "HTTPS://example.net"
                                 << "https://example.net/";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only blanks") << "   "
                                 << "";
    QTest::newRow("ftp") << "ftp://example.net/"
                         << "";
    // Contains no "://", so Normalize first puts https in front; "alert(1)" then stands where a
    // port number belongs and the URL is invalid.
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("user info") << "https://user:pw@example.net/"
                               << "";
    QTest::newRow("query") << "https://example.net/?x=1"
                           << "";
    QTest::newRow("fragment") << "https://example.net/#direct"
                              << "";
    // Refused by the character loop, before QUrl sees the text. Blanks at the ends are trimmed
    // earlier and do no harm.
    QTest::newRow("inner blank") << "https://exa mple.net/"
                                 << "";
    QTest::newRow("no host") << "https:///path"
                             << "";
  }
  void normalizeGivesTheCanonicalForm() {
    QFETCH(QString, typed);
    QFETCH(QString, canonical);
    QCOMPARE(ServerAddress::Normalize(typed), canonical);
    if (!canonical.isEmpty()) {
      // Normalizing a canonical address again must not change it, so a stored result can be fed
      // back in.
      QCOMPARE(ServerAddress::Normalize(canonical), canonical);  // stable
      QVERIFY(ServerAddress::IsUsable(canonical));
    }
  }

  void orDefaultFallsBackOnlyWhenNothingUsableIsConfigured() {
    // Taken through Normalize rather than written out, so the test holds for whichever default
    // address the build defines.
    const QString fallback = ServerAddress::Normalize(ServerAddress::Default());
    QVERIFY(ServerAddress::IsUsable(fallback));
    QCOMPARE(ServerAddress::OrDefault(QString()), fallback);
    // A configured address with a refused scheme counts as nothing configured.
    QCOMPARE(ServerAddress::OrDefault("ftp://x/"), fallback);
    QCOMPARE(ServerAddress::OrDefault(" http://10.0.0.2:9000 "), QString("http://10.0.0.2:9000/"));
  }

  // The direct column is compared only for accepted rows, so refused rows leave it empty.
  void tryParseTellsAddressesFromCodes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("direct");
    QTest::newRow("bare code") << "123456789" << false << "";
    // Nine digits must be read as a code however they are grouped: blanks, hyphens or dots.
    QTest::newRow("code in groups of blanks") << "123 456 789" << false << "";
    QTest::newRow("code in groups of hyphens") << "123-456-789" << false << "";
    QTest::newRow("code with dots") << "123.456.789" << false << "";
    QTest::newRow("short number") << "42" << false << "";
    // Without a port, the direct URL gets 26997.
    QTest::newRow("ipv4") << "192.168.1.20" << true << "http://192.168.1.20:26997/";
    QTest::newRow("ipv4 with port") << "10.0.0.5:4000" << true << "http://10.0.0.5:4000/";
    // Four numeric parts with one above 255 must not fall through to being a host name.
    QTest::newRow("ipv4 out of range") << "300.1.1.1" << false << "";
    QTest::newRow("three parts") << "10.0.1" << false << "";
    QTest::newRow("host name") << " Studio-PC.local " << true << "http://studio-pc.local:26997/";
    QTest::newRow("single label") << "studio" << true << "http://studio:26997/";
    QTest::newRow("numeric last label") << "host.123" << false << "";
    // A bare IPv6 address gets brackets in the URL, as its own colons could not be told from the
    // one before the port.
    QTest::newRow("ipv6 bare") << "fe80::1" << true << "http://[fe80::1]:26997/";
    QTest::newRow("ipv6 bracketed port") << "[::1]:5000" << true << "http://[::1]:5000/";
    // An http prefix without a port still leads to 26997, not to port 80.
    QTest::newRow("http prefix") << "http://192.168.1.20/" << true << "http://192.168.1.20:26997/";
    QTest::newRow("port zero") << "host.lan:0" << false << "";
    QTest::newRow("port too big") << "host.lan:70000" << false << "";
    QTest::newRow("path") << "host.lan/x" << false << "";
    QTest::newRow("https is not a host address") << "https://host.lan" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("underscore") << "my_host" << false << "";
  }
  // Runs both TryParse overloads on the same text: they must agree on acceptance, and the
  // endpoint's DirectUrl must equal the address returned as a string.
  void tryParseTellsAddressesFromCodes() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, direct);
    HostEndpoint endpoint;
    QCOMPARE(HostEndpoints::TryParse(text, endpoint), accepted);
    QString address;
    QCOMPARE(HostEndpoints::TryParse(text, address), accepted);
    if (accepted) {
      QCOMPARE(address, direct);
      QCOMPARE(endpoint.DirectUrl(), direct);
    }
  }

  void directUrlPassesTheConnectCheck() {
    // The port comes from the constant while the expected values spell out 26997, so changing
    // DirectPort fails here.
    const QString url = HostEndpoints::BuildDirectUrl("192.168.0.7", HostEndpoints::DirectPort);
    QCOMPARE(url, QString("http://192.168.0.7:26997/"));
    QVERIFY(ServerAddress::IsUsable(url));
    QCOMPARE(QUrl(url).port(), 26997);
    // Bad input gives an empty string: no host, a blank inside it, characters that would start a
    // path or query, or port 0.
    QVERIFY(HostEndpoints::BuildDirectUrl("", 26997).isEmpty());
    QVERIFY(HostEndpoints::BuildDirectUrl("a b", 26997).isEmpty());
    QVERIFY(HostEndpoints::BuildDirectUrl("evil.example/x?", 26997).isEmpty());
    QVERIFY(HostEndpoints::BuildDirectUrl("host", 0).isEmpty());
  }

  void scopeIsTheServersOrigin() {
    // The origin keeps scheme, lower-case host and a port that is not the default, and drops the
    // path and closing slash.
    QCOMPARE(DirectoryScope::FromServer("https://Example.net:8443/sub/dir").Origin,
             QString("https://example.net:8443"));
    QCOMPARE(DirectoryScope::FromServer("example.net").Origin, QString("https://example.net"));
    QVERIFY(DirectoryScope::FromServer("ftp://example.net").IsEmpty());
    // Scopes of one server compare equal although the paths differ.
    QCOMPARE(DirectoryScope::FromServer("https://a.net/x/"), DirectoryScope::FromServer("https://a.net/y"));
  }
};

QTEST_GUILESS_MAIN(HostAddressTests)
#include "HostAddressTests.moc"
