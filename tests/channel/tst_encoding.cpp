// How texts become request bytes and reply bytes become texts: the code
// page, HTTP addresses and the reply decoding.
#include "platform/codepage.h"
#include "channel/httpaddress.h"
#include "channel/replytext.h"

#include <QTest>

using namespace quorrin;

class EncodingTest final : public QObject {
    Q_OBJECT

private slots:
    void codePageIsGbk()
    {
        QCOMPARE(codepage::encode(QStringLiteral("你好")), QByteArray("\xC4\xE3\xBA\xC3"));
        QCOMPARE(codepage::decode(QByteArray("\xC4\xE3\xBA\xC3")), QStringLiteral("你好"));
        // The surrogate pair counts as one character, so it leaves one "?" and not two.
        QCOMPARE(codepage::encode(QStringLiteral("a😀")), QByteArray("a?"));
        // 81 5C is one double-byte character whose second byte equals an ASCII backslash. The map
        // marks that byte false and the real backslash after it true, which lets callers tell them
        // apart.
        const std::vector<bool> starts = codepage::characterStarts("a\x81\x5C\\");
        QCOMPARE(starts, (std::vector<bool>{true, true, false, true}));
    }

    // ASCII goes out as it stands only where the code page writes it so; a
    // code page that does not (EBCDIC, run with QUORRIN_CODEPAGE=ibm-37)
    // still converts it.
    void asciiThroughTheCodePage()
    {
        if (qgetenv("QUORRIN_CODEPAGE") != "ibm-37") {
            QCOMPARE(codepage::encode(QStringLiteral("A1 ~\x7f")), QByteArray("A1 ~\x7f"));
            return;
        }
        QCOMPARE(codepage::encode(QStringLiteral("A1")), QByteArray("\xC1\xF1"));
        QCOMPARE(codepage::decode(QByteArray("\xC1\xF1")), QStringLiteral("A1"));
    }

    // A row has to fill all five columns, so refused addresses carry empty values and port 0;
    // addresses() returns before it reads them.
    void addresses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("target");
        // Without a port 80 is taken, and an empty path becomes "/", because a request line needs
        // a target.
        QTest::newRow("host only") << QByteArray("http://example.test") << true << QByteArray("example.test") << 80
                                   << QByteArray("/");
        QTest::newRow("port and query") << QByteArray("HTTP://127.0.0.1:8088/softconn.aspx?a=1&b=2") << true
                                        << QByteArray("127.0.0.1") << 8088 << QByteArray("/softconn.aspx?a=1&b=2");
        QTest::newRow("query right after host")
            << QByteArray("http://h?x=1") << true << QByteArray("h") << 80 << QByteArray("/?x=1");
        QTest::newRow("IPv6") << QByteArray("http://[::1]:81/x") << true << QByteArray("::1") << 81 << QByteArray("/x");
        QTest::newRow("credentials") << QByteArray("http://u:p@h/") << false << QByteArray() << 0 << QByteArray();
        // 99999 does not fit the 16-bit range of ports, which ends at 65535.
        QTest::newRow("bad port") << QByteArray("http://h:99999/") << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("no scheme") << QByteArray("h/x") << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("blank in host") << QByteArray("http://a b/") << false << QByteArray() << 0 << QByteArray();
    }
    void addresses()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        const std::optional<HttpAddress> address = HttpAddress::parse(text);
        QCOMPARE(address.has_value(), valid);
        if (!valid)
            return;
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QFETCH(QByteArray, target);
        QCOMPARE(address->host, host);
        QCOMPARE(int(address->port), port);
        QCOMPARE(address->target, target);
    }

    void wireTargetCutsAtHashAndTurnsBackslashes()
    {
        // The first backslash and the one before "x" turn into "/", but the 5C after 81 is the
        // second half of a character and must stay. Replacing bytes without regard to character
        // starts would corrupt that character.
        HttpAddress address = *HttpAddress::parse("http://h/a\\b?p=\x81\x5C\\x#frag");
        QCOMPARE(address.wireTarget(), QByteArray("/a/b?p=\x81\x5C/x"));
    }

    // Decoding is all or nothing: one malformed sequence empties the whole text, even the good
    // "ok" before a cut-off character. An empty result can thus mean an empty body or a bad one.
    void replyDecoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("ascii") << QByteArray("35|acct^C") << "35|acct^C";
        QTest::newRow("Chinese") << QByteArray("\xE5\xAE\x9D\xE8\xB4\x9D") << QStringLiteral("宝贝");
        QTest::newRow("GBK bytes are not UTF-8") << QByteArray("\xC4\xE3") << "";
        QTest::newRow("cut off at the end") << QByteArray("ok\xE5\xAE") << "";
        QTest::newRow("bad continuation") << QByteArray("\xE5\x41\x9D") << "";
        // C0 AF and E0 80 AF both spell "/" (2F) in more bytes than it needs. ED A0 80 would be
        // the surrogate D800, and F4 90 80 80 would be 110000, one past the last code point.
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << "";
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << "";
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << "";
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << "";
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << QStringLiteral("😀");
        // The length is given on both sides, since a length taken from the terminator would stop
        // at the NUL and compare only "a".
        QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
        QTest::newRow("character the code page lacks is kept")
            << QByteArray("\xE2\x82\xAC\xC3\xA9") << QStringLiteral("€é");
    }
    void replyDecoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QCOMPARE(decodeReplyText(body), text);
    }
};

QTEST_GUILESS_MAIN(EncodingTest)
#include "tst_encoding.moc"
