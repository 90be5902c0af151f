// Which address a lookup sends for a text: a desktop item address as typed,
// a mobile page's in the desktop form, a shared text's as it stands there;
// which texts hold an item address to offer; and the item id an address
// names.
#include "protocol/itemaddress.h"

#include <QTest>

using namespace quorrin;
using namespace quorrin::protocol;

class ItemAddressTest final : public QObject {
    Q_OBJECT

private slots:
    // `sent`: the address a lookup of `text` sends (desktopItemAddress, else
    // the text without blanks around it); `offered`: what itemAddressIn
    // gives (empty: nothing).
    void forms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("offered");
        const QString taobao = QStringLiteral("https://item.taobao.com/item.htm?id=");
        const QString tmall = QStringLiteral("https://detail.tmall.com/item.htm?id=");
        // A text that goes as typed; `offered` as the column.
        const auto asTyped = [](const char* name, const QString& text, const QString& offered) {
            QTest::newRow(name) << text << text.trimmed() << offered;
        };

        // A text that begins with a desktop address goes exactly as typed,
        // scheme, parameters and whatever follows included.
        asTyped("desktop", "http://item.taobao.com/item.htm?id=42", "http://item.taobao.com/item.htm?id=42");
        QTest::newRow("desktop with spm and blanks around")
            << " https://item.taobao.com/item.htm?spm=a1z10.1-c.w4004.1&id=42\r\n"
            << "https://item.taobao.com/item.htm?spm=a1z10.1-c.w4004.1&id=42"
            << "https://item.taobao.com/item.htm?spm=a1z10.1-c.w4004.1&id=42";
        asTyped("tmall over http, parameters after the id", "http://detail.tmall.com/item.htm?id=123&spm=abc",
                "http://detail.tmall.com/item.htm?id=123&spm=abc");
        const QString tmallSku = QStringLiteral(
            "https://detail.tmall.com/item.htm?spm=a220m.1000858.1000725.1.4c1b&id=60012345678&skuId=4321");
        asTyped("tmall with a sku", tmallSku, tmallSku);
        QTest::newRow("desktop, a blank and a fragment") << "http://item.taobao.com/item.htm?id=123&a=b c#frag"
                                                         << "http://item.taobao.com/item.htm?id=123&a=b c#frag"
                                                         << "http://item.taobao.com/item.htm?id=123&a=b";
        QTest::newRow("desktop, words after")
            << QStringLiteral("http://item.taobao.com/item.htm?id=42，不错")
            << QStringLiteral("http://item.taobao.com/item.htm?id=42，不错") << "http://item.taobao.com/item.htm?id=42";
        QTest::newRow("desktop, a mobile address after")
            << "https://detail.tmall.com/item.htm?id=5 https://a.m.taobao.com/i6.htm"
            << "https://detail.tmall.com/item.htm?id=5 https://a.m.taobao.com/i6.htm"
            << "https://detail.tmall.com/item.htm?id=5";
        QTest::newRow("desktop, id not decimal") << "https://item.taobao.com/item.htm?id=42abc"
                                                 << "https://item.taobao.com/item.htm?id=42abc"
                                                 << "";
        QTest::newRow("other site with an id") << "http://x.test/item.htm?id=42"
                                               << "http://x.test/item.htm?id=42"
                                               << "";
        QTest::newRow("other site with an id, a share after") << "http://x.test/?id=1 https://a.m.taobao.com/i6.htm"
                                                              << "http://x.test/?id=1 https://a.m.taobao.com/i6.htm"
                                                              << "";
        QTest::newRow("look-alike host") << "https://item.taobao.com.evil.test/item.htm?id=42"
                                         << "https://item.taobao.com.evil.test/item.htm?id=42"
                                         << "";

        // Mobile pages become the desktop form.
        QTest::newRow("h5 detail") << "https://h5.m.taobao.com/awp/core/detail.htm?id=614552287063"
                                   << taobao + "614552287063" << taobao + "614552287063";
        QTest::newRow("h5 detail, id among others")
            << "https://h5.m.taobao.com/awp/core/detail.htm?ft=t&spm=a2141.7631564.0.0&id=614552287063&sku=1#top"
            << taobao + "614552287063" << taobao + "614552287063";
        QTest::newRow("h5 in capitals") << "HTTPS://H5.M.TAOBAO.COM/awp/core/DETAIL.htm?id=7" << taobao + "7"
                                        << taobao + "7";
        QTest::newRow("a.m short") << "http://a.m.taobao.com/i520813250866.htm" << taobao + "520813250866"
                                   << taobao + "520813250866";
        QTest::newRow("a.m with a query") << "https://a.m.taobao.com/i520813250866.htm?price=12&sourceType=item"
                                          << taobao + "520813250866" << taobao + "520813250866";
        QTest::newRow("tmall mobile") << "https://detail.m.tmall.com/item.htm?id=60012345678&spm=x"
                                      << tmall + "60012345678" << tmall + "60012345678";
        QTest::newRow("h5 detail, words after")
            << QStringLiteral("https://h5.m.taobao.com/awp/core/detail.htm?id=5 复制这条信息") << taobao + "5"
            << taobao + "5";

        // Shared texts: the first marketplace item address in them, a
        // desktop one as it stands with all its parameters.
        QTest::newRow("shared desktop")
            << QStringLiteral(
                   "【淘宝】夏季短袖 https://item.taobao.com/item.htm?id=88&sku=1 点击链接，再选择浏览器打开")
            << "https://item.taobao.com/item.htm?id=88&sku=1"
            << "https://item.taobao.com/item.htm?id=88&sku=1";
        QTest::newRow("shared h5")
            << QStringLiteral(
                   "【淘宝】夏季纯棉短袖T恤 https://h5.m.taobao.com/awp/core/detail.htm?id=614552287063 "
                   "复制这条信息，打开手机淘宝即可看到")
            << taobao + "614552287063" << taobao + "614552287063";
        QTest::newRow("shared tmall, Chinese right after")
            << QStringLiteral("【天猫】保温杯https://detail.tmall.com/item.htm?spm=1&id=55501复制这条信息￥AbCd123￥")
            << "https://detail.tmall.com/item.htm?spm=1&id=55501"
            << "https://detail.tmall.com/item.htm?spm=1&id=55501";
        QTest::newRow("shared desktop, punctuation after")
            << QStringLiteral("看看这个：http://item.taobao.com/item.htm?id=42&a=1，不错")
            << "http://item.taobao.com/item.htm?id=42&a=1"
            << "http://item.taobao.com/item.htm?id=42&a=1";
        QTest::newRow("shared, full stop after")
            << QStringLiteral("Look: https://a.m.taobao.com/i9.htm.") << taobao + "9" << taobao + "9";
        QTest::newRow("shared, an unknown link first")
            << QStringLiteral("【淘宝】https://m.tb.cn/h.5Xy8?tk=abc 和 https://a.m.taobao.com/i77.htm 复制这条信息")
            << taobao + "77" << taobao + "77";
        QTest::newRow("begins with a link without an id")
            << QStringLiteral("https://m.tb.cn/h.5Xy8?tk=abc 和 https://item.taobao.com/item.htm?id=77&x=y")
            << "https://item.taobao.com/item.htm?id=77&x=y"
            << "https://item.taobao.com/item.htm?id=77&x=y";
        QTest::newRow("multi-line share")
            << QStringLiteral("宝贝名\nhttps://h5.m.taobao.com/awp/core/detail.htm?id=5\n复制") << taobao + "5"
            << taobao + "5";

        // Not recognised: read as they stand, and not offered.
        QTest::newRow("short link only") << QStringLiteral("【淘宝】https://m.tb.cn/h.5Xy8?tk=abc 复制这条信息")
                                         << QStringLiteral("【淘宝】https://m.tb.cn/h.5Xy8?tk=abc 复制这条信息") << "";
        QTest::newRow("shared, other site") << QStringLiteral("看看 http://x.test/item.htm?id=42")
                                            << QStringLiteral("看看 http://x.test/item.htm?id=42") << "";
        asTyped("h5 other page", "https://h5.m.taobao.com/awp/core/list.htm?id=42", "");
        asTyped("h5 id not decimal", "https://h5.m.taobao.com/awp/core/detail.htm?id=42abc", "");
        asTyped("id only in the fragment", "https://detail.tmall.com/item.htm?a=1#&id=42", "");
        asTyped("longer parameter name", "https://detail.tmall.com/item.htm?itemid=42", "");
        asTyped("a.m without an id", "https://a.m.taobao.com/i.htm", "");
        asTyped("a.m not decimal", "https://a.m.taobao.com/iabc.htm", "");
        asTyped("no scheme", "h5.m.taobao.com/awp/core/detail.htm?id=5", "");
        asTyped("ftp", "ftp://a.m.taobao.com/i5.htm", "");
        asTyped("id too long", "https://a.m.taobao.com/i123456789012345678901.htm", "");
        asTyped("marker only", "not an address ?id=", "");
        asTyped("empty", "", "");
    }
    void forms()
    {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        QFETCH(QString, offered);
        QCOMPARE(desktopItemAddress(text).value_or(text.trimmed()), sent);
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

    // The key of an item in the price history.
    void itemIdOfAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("id");  // empty: none
        QTest::newRow("desktop") << "https://item.taobao.com/item.htm?id=520813250866"
                                 << "520813250866";
        QTest::newRow("after other parameters") << "https://item.taobao.com/item.htm?spm=a1z10&id=42&ns=1"
                                                << "42";
        QTest::newRow("mall") << "https://detail.tmall.com/item.htm?id=42#detail"
                              << "42";
        QTest::newRow("a parameter ending in id") << "https://item.taobao.com/item.htm?skuid=5&id=6"
                                                  << "6";
        QTest::newRow("not digits") << "https://item.taobao.com/item.htm?id=abc" << QString();
        QTest::newRow("empty id") << "https://item.taobao.com/item.htm?id=" << QString();
        QTest::newRow("no query") << "https://item.taobao.com/item.htm" << QString();
        QTest::newRow("id in the fragment only") << "https://item.taobao.com/item.htm?a=1#id=5" << QString();
    }
    void itemIdOfAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, id);
        QCOMPARE(itemIdOf(address).value_or(QString()), id);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ItemAddressTest)
#include "tst_itemaddress.moc"
