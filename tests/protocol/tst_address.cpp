// How a service request's address is made: the user-name encoding, raw
// values, and the action address joined from the root and the parameters.
#include "protocol/address.h"

#include <QTest>

using namespace quorrin::protocol;

class AddressTest final : public QObject {
    Q_OBJECT

private slots:
    void userNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("trailing blank") << "bob "
                                        << "bob+";
        QTest::newRow("Chinese and blank") << QStringLiteral("张三 a") << "%E5%BC%A0%E4%B8%89+a";
        QTest::newRow("tilde") << "a~b"
                               << "a%7Eb";
        QTest::newRow("unreserved") << "tom_2.x"
                                    << "tom_2.x";
        QTest::newRow("marks kept") << "!$'()*-.@_"
                                    << "!$'()*-.@_";
        QTest::newRow("marks encoded") << "&=+%#/\\?"
                                       << "%26%3D%2B%25%23%2F%5C%3F";
        QTest::newRow("two-byte") << QStringLiteral("é") << "%C3%A9";
        QTest::newRow("each surrogate by itself") << QStringLiteral("😀") << "%ED%A0%BD%ED%B8%80";
        QTest::newRow("empty") << ""
                               << "";
    }
    void userNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, encoded);
        QCOMPARE(encodeUserName(name), encoded);
    }

    void rawValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("raw");
        QTest::newRow("plain") << "123456789012"
                               << "123456789012";
        QTest::newRow("hash") << "a#b"
                              << "a%23b";
        QTest::newRow("blank") << "a b"
                               << "a%20b";
        QTest::newRow("controls") << QStringLiteral("a\r\n\x7f") << "a%0D%0A%7F";
        QTest::newRow("kept as typed") << QStringLiteral("%&+=?\\张") << QStringLiteral("%&+=?\\张");
    }
    void rawValues()
    {
        QFETCH(QString, value);
        QFETCH(QString, raw);
        QCOMPARE(rawQueryValue(value), raw);
    }

    void serviceAddressJoinsInOrder()
    {
        qputenv("QUORRIN_SERVICE_ROOT", "http://svc.test:9000");
        QCOMPARE(
            serviceAddress(
                "reg",
                {{"code", "1 2"}, {"username", " bob", ServiceParameter::Encoding::UserName}, {"password", "p#w"}}),
            QStringLiteral("http://svc.test:9000/softconn.aspx?action=reg&code=1%202&username=+bob&password=p%23w"));
        qunsetenv("QUORRIN_SERVICE_ROOT");
        QCOMPARE(serviceRoot(), QStringLiteral("http://127.0.0.1:8088"));
    }
};

QTEST_GUILESS_MAIN(AddressTest)
#include "tst_address.moc"
