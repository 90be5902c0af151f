// The rebate search: the address each button hands to the browser, with the
// words' bytes in the system code page percent-encoded, so they reach the
// marketplace as typed; words the code page cannot carry are refused.
#include "tests/pages/pagetest.h"

#include "platform/codepage.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

using namespace quorrin;
using namespace quorrin::pagetest;

namespace {
const QString kRoot = QStringLiteral("http://search.test");
const QString kPid = QStringLiteral("mm_123_0_0");
// Starts with an ampersand because it follows the value of q directly. The id is spelled out here
// a second time, so a change to kPid must be made here too.
const QString kTail = QStringLiteral("&pid=mm_123_0_0&search_type=auction&commend=all&at_topsearch=1");
}  // namespace

class SearchTest final : public PageTest {
    Q_OBJECT

public:
    SearchTest()
    {
        // Set in the constructor, which QTEST_MAIN runs before the first test function, so both
        // values are in the environment before a test starts.
        qputenv("QUORRIN_SEARCH_ROOT", kRoot.toLatin1());
        qputenv("QUORRIN_AFFILIATE_PID", kPid.toLatin1());
    }

private slots:
    void address_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("address");  // fully encoded

        const QString head = kRoot + QStringLiteral("/browse/search_auction.htm?q=");
        // GBK's bytes, as the marketplace reads them (连 is C1 AC).
        QTest::newRow("whole marketplace")
            << "Button5" << QStringLiteral("连衣裙") << head + QStringLiteral("%C1%AC%D2%C2%C8%B9") + kTail;
        QTest::newRow("mall") << "Button6" << QStringLiteral("手机")
                              << head + QStringLiteral("%CA%D6%BB%FA") + kTail + QStringLiteral("&user_type=1");
        QTest::newRow("euro sign") << "Button5" << QStringLiteral("€5") << head + QStringLiteral("%805") + kTail;
        QTest::newRow("empty words") << "Button5" << QString() << head + kTail;
        QTest::newRow("empty words, mall") << "Button6" << QString() << head + kTail + QStringLiteral("&user_type=1");
        QTest::newRow("blanks kept") << "Button5" << QStringLiteral(" red  shoes ")
                                     << head + QStringLiteral("%20red%20%20shoes%20") + kTail;
        QTest::newRow("ampersand") << "Button5" << QStringLiteral("a&pid=mm_9_0_0")
                                   << head + QStringLiteral("a%26pid%3Dmm_9_0_0") + kTail;
        QTest::newRow("hash") << "Button6" << QStringLiteral("a#b")
                              << head + QStringLiteral("a%23b") + kTail + QStringLiteral("&user_type=1");
        QTest::newRow("plus and percent")
            << "Button5" << QStringLiteral("c++ 100%") << head + QStringLiteral("c%2B%2B%20100%25") + kTail;
    }
    void address()
    {
        QFETCH(QString, button);
        QFETCH(QString, words);
        QFETCH(QString, address);
        f->ui->wordsEdit->setText(words);
        QPushButton* b = f->window->findChild<QPushButton*>(button);
        b->click();
        b->click();

        QCOMPARE(f->browser.opened.size(), 2);
        QCOMPARE(f->browser.owners, QStringList(2, QStringLiteral("Form1")));
        for (const QString& opened : f->browser.opened) {
            const QUrl url(opened);
            QCOMPARE(url.toString(QUrl::FullyEncoded), address);
            // The marketplace reads back the words as typed and the
            // affiliate id untouched.
            const QUrlQuery query(url);
            QCOMPARE(codepage::decode(QByteArray::fromPercentEncoding(
                         query.queryItemValue(QStringLiteral("q"), QUrl::FullyEncoded).toLatin1())),
                     words);
            QCOMPARE(query.allQueryItemValues(QStringLiteral("pid")), QStringList{kPid});
        }
        QCOMPARE(f->service.requests().size(), 0);
        QVERIFY(f->boxes.boxes.isEmpty());
    }

    // Words with characters the code page lacks would reach the marketplace
    // as "?": refused by either button, each character named.
    void charactersTheCodePageLacks()
    {
        f->ui->wordsEdit->setText(QStringLiteral("连衣裙 한 ñ 한"));
        f->ui->marketplaceButton->click();
        f->ui->mallButton->click();
        const QString refusal = QStringLiteral(
            "Form1|提示信息|宝贝名称中有无法发送的字符：“한”（U+D55C）、“ñ”（U+00F1），请改用其它字符后再试。|"
            "warning");
        QCOMPARE(shownBoxes(f->boxes), (QStringList{refusal, refusal}));
        QVERIFY(f->browser.opened.isEmpty());
    }

    // Enter in the words searches as the first button does.
    void enterSearches_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void enterSearches()
    {
        QFETCH(int, key);
        f->ui->wordsEdit->setText(QStringLiteral("手机"));
        // The click supplies the expected address as opened[0]; the key press must then add an
        // equal opened[1].
        f->ui->marketplaceButton->click();
        QTest::keyClick(f->ui->wordsEdit, static_cast<Qt::Key>(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(f->browser.opened.size(), 2);
        QCOMPARE(f->browser.opened[1], f->browser.opened[0]);
        QCOMPARE(f->service.requests().size(), 0);
    }
};

QTEST_MAIN(SearchTest)
#include "tst_search.moc"
