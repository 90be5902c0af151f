// Item addresses of the marketplace's mobile pages, its mall and its shared
// texts, turned into the desktop form the service reads; and which texts
// hold an item address at all.
#include "protocol/itemaddress.h"

#include <QTest>

using namespace quorrin;
using namespace quorrin::protocol;

// Runs the two address functions against the same texts. Qt Test fills a table from forms_data()
// and calls forms() once per row, which passes the row's text to desktopItemAddress and to
// itemAddressIn and compares both results. The two answers differ for a lone desktop address,
// where the first gives nothing and the second offers the address itself. longTexts() needs no
// table and tries itemAddressIn on large input. The rows share no state, so their order does not
// matter.
class ItemAddressTest final : public QObject {
    Q_OBJECT

private slots:
    // `desktop`: what desktopItemAddress gives (empty: nothing, the text is
    // read as it stands); `offered`: what itemAddressIn gives (empty:
    // nothing).
    void forms_data()
    {
        // QFETCH in forms() finds these columns by name and type at run time, so a renamed or
        // retyped column must be changed in both places.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("offered");
        // The expected address is one of these two roots plus the bare id: the h5 and a.m pages
        // lead to the first, both mall hosts to the second.
        const QString taobao = QStringLiteral("https://item.taobao.com/item.htm?id=");
        const QString tmall = QStringLiteral("https://detail.tmall.com/item.htm?id=");

        // The desktop address alone is read as it stands.
        QTest::newRow("desktop") << "http://item.taobao.com/item.htm?id=42"
                                 << ""
                                 << "http://item.taobao.com/item.htm?id=42";
        // The outer blank and line end are cut from what is offered, but the query stays whole,
        // spm included, since a desktop address is not rebuilt.
        QTest::newRow("desktop with spm and blanks")
            << " https://item.taobao.com/item.htm?spm=a1z10.1-c.w4004.1&id=42\r\n"
            << ""
            << "https://item.taobao.com/item.htm?spm=a1z10.1-c.w4004.1&id=42";

        // Mobile and mall pages.
        QTest::newRow("h5 detail") << "https://h5.m.taobao.com/awp/core/detail.htm?id=614552287063"
                                   << taobao + "614552287063" << taobao + "614552287063";
        // The id is found behind other parameters, and sku and the fragment after it are dropped
        // from the result.
        QTest::newRow("h5 detail, id among others")
            << "https://h5.m.taobao.com/awp/core/detail.htm?ft=t&spm=a2141.7631564.0.0&id=614552287063&sku=1#top"
            << taobao + "614552287063" << taobao + "614552287063";
        // Scheme, host and path match in any case; the result still has the lower-case root.
        QTest::newRow("h5 in capitals") << "HTTPS://H5.M.TAOBAO.COM/awp/core/DETAIL.htm?id=7" << taobao + "7"
                                        << taobao + "7";
        // Here the id sits in the path, between "i" and ".htm", not in a query.
        QTest::newRow("a.m short") << "http://a.m.taobao.com/i520813250866.htm" << taobao + "520813250866"
                                   << taobao + "520813250866";
        QTest::newRow("a.m with a query") << "https://a.m.taobao.com/i520813250866.htm?price=12&sourceType=item"
                                          << taobao + "520813250866" << taobao + "520813250866";
        // skuId and user_id also end in "id", yet the value taken is that of the parameter named
        // exactly id.
        QTest::newRow("tmall") << "https://detail.tmall.com/item.htm?spm=a220m.1000858.1000725.1.4c1b&id=60012345678"
                                  "&skuId=4321&user_id=1"
                               << tmall + "60012345678" << tmall + "60012345678";
        QTest::newRow("tmall mobile") << "https://detail.m.tmall.com/item.htm?id=60012345678" << tmall + "60012345678"
                                      << tmall + "60012345678";

        // Shared texts: the first item address in them.
        QTest::newRow("shared h5")
            << QStringLiteral(
                   "【淘宝】夏季纯棉短袖T恤 https://h5.m.taobao.com/awp/core/detail.htm?id=614552287063 "
                   "复制这条信息，打开手机淘宝即可看到")
            << taobao + "614552287063" << taobao + "614552287063";
        // A Chinese character right after the digits ends the id, giving 55501. Compare "id not
        // decimal" below, where Latin letters after the digits refuse the address.
        QTest::newRow("shared, Chinese right after")
            << QStringLiteral("【天猫】保温杯https://detail.tmall.com/item.htm?id=55501复制这条信息￥AbCd123￥")
            << tmall + "55501" << tmall + "55501";
        // With other text around it, a desktop address counts as a shared one, so
        // desktopItemAddress now gives a result, unlike in the first row.
        QTest::newRow("shared desktop, punctuation after")
            << QStringLiteral("看看这个：http://item.taobao.com/item.htm?id=42，不错") << taobao + "42"
            << taobao + "42";
        QTest::newRow("shared, full stop after")
            << QStringLiteral("Look: https://a.m.taobao.com/i9.htm.") << taobao + "9" << taobao + "9";
        // An unrecognised link does not end the search; the next address in the text is tried.
        QTest::newRow("shared, an unknown link first")
            << QStringLiteral("【淘宝】https://m.tb.cn/h.5Xy8?tk=abc 和 https://a.m.taobao.com/i77.htm 复制这条信息")
            << taobao + "77" << taobao + "77";
        QTest::newRow("multi-line share")
            << QStringLiteral("宝贝名\nhttps://h5.m.taobao.com/awp/core/detail.htm?id=5\n复制") << taobao + "5"
            << taobao + "5";

        // Not recognised: read as they stand, and not offered.
        QTest::newRow("short link only") << QStringLiteral("【淘宝】https://m.tb.cn/h.5Xy8?tk=abc 复制这条信息") << ""
                                         << "";
        QTest::newRow("other site") << "http://x.test/item.htm?id=42"
                                    << ""
                                    << "";
        // The host has to match to its end; merely beginning with a known host is not enough.
        QTest::newRow("look-alike host") << "https://item.taobao.com.evil.test/item.htm?id=42"
                                         << ""
                                         << "";
        QTest::newRow("h5 other page") << "https://h5.m.taobao.com/awp/core/list.htm?id=42"
                                       << ""
                                       << "";
        // The value is refused as a whole and not cut to its leading digits, 42.
        QTest::newRow("id not decimal") << "https://h5.m.taobao.com/awp/core/detail.htm?id=42abc"
                                        << ""
                                        << "";
        // The query ends at "#", so what follows is not searched for parameters.
        QTest::newRow("id only in the fragment") << "https://detail.tmall.com/item.htm?a=1#&id=42"
                                                 << ""
                                                 << "";
        // A plain search for "id=" would find 42 here; the name must match from its start.
        QTest::newRow("longer parameter name") << "https://detail.tmall.com/item.htm?itemid=42"
                                               << ""
                                               << "";
        QTest::newRow("a.m without an id") << "https://a.m.taobao.com/i.htm"
                                           << ""
                                           << "";
        QTest::newRow("a.m not decimal") << "https://a.m.taobao.com/iabc.htm"
                                         << ""
                                         << "";
        QTest::newRow("no scheme") << "h5.m.taobao.com/awp/core/detail.htm?id=5"
                                   << ""
                                   << "";
        QTest::newRow("ftp") << "ftp://a.m.taobao.com/i5.htm"
                             << ""
                             << "";
        // This id has 21 digits. The longest one accepted in the table has 12, so these rows do
        // not fix the exact limit.
        QTest::newRow("id too long") << "https://a.m.taobao.com/i123456789012345678901.htm"
                                     << ""
                                     << "";
        QTest::newRow("marker only") << "not an address ?id="
                                     << ""
                                     << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void forms()
    {
        QFETCH(QString, text);
        QFETCH(QString, desktop);
        QFETCH(QString, offered);
        // value_or turns "nothing" into an empty text, which is how the table writes it.
        QCOMPARE(desktopItemAddress(text).value_or(QString()), desktop);
        QCOMPARE(itemAddressIn(text).value_or(QString()), offered);
    }

    // A copied text of 10 KB with an address at its end, and one without.
    void longTexts()
    {
        // One piece is 23 characters, so 500 make 11,500, with 500 links that have a query but are
        // no item address and must all be passed over.
        const QString filler = QString(QStringLiteral("天猫 http://x.test/a?b=c ")).repeated(500);
        QCOMPARE(itemAddressIn(filler + QStringLiteral("https://a.m.taobao.com/i3.htm")),
                 std::optional<QString>(QStringLiteral("https://item.taobao.com/item.htm?id=3")));
        // The optional itself is compared here, so an empty text would not pass for nothing as it
        // does in forms().
        QCOMPARE(itemAddressIn(filler), std::nullopt);
        // Every character could be the start of "http", which makes the search begin at 20,000
        // places and fail at each.
        QCOMPARE(itemAddressIn(QString(20000, u'h')), std::nullopt);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ItemAddressTest)
#include "tst_itemaddress.moc"
