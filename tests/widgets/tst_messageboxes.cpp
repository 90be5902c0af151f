// The real message boxes (no recorder): Escape closes every one of them, as
// its one OK button would, the box that also offers to copy an address
// included; it copies nothing and answers no question with yes. The box of
// an address shows a long one whole, wrapped, and copies it with the mark.
#include "widgets/clipboard.h"
#include "widgets/messageboxes.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QTest>
#include <QWidget>

using namespace quorrin;

class MessageBoxesTest final : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(noWindowsLeft()); }

    void escapeCloses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("owned");
        for (const char* kind : {"information", "warning", "stop", "with copy", "question"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, window's box").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, application's box").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << false;
        }
    }
    void escapeCloses()
    {
        QFETCH(QString, kind);
        QFETCH(bool, owned);
        QWidget window;
        window.setObjectName(QStringLiteral("Form1"));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));

        bool closedByEscape = false;
        whenModal([&closedByEscape](QWidget* modal) {
            QTest::keyClick(modal, Qt::Key_Escape);
            closedByEscape = QTest::qWaitFor([modal] { return !modal->isVisible(); }, 2000);
            // Ended all the same, so that the test goes on.
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->buttons().constLast()->click();
            }
        });
        QWidget* owner = owned ? &window : nullptr;
        const QString text = QStringLiteral("无法打开浏览器。");
        bool answer = false;
        if (kind == u"with copy")
            answer =
                messageBoxes().showAddress(owner, text, texts::kPromptCaption, QStringLiteral("http://x.test/"), true);
        else if (kind == u"question")
            answer = messageBoxes().ask(owner, text, texts::kPromptCaption);
        else
            messageBoxes().show(owner, text, texts::kPromptCaption,
                                kind == u"warning" ? BoxIcon::Warning
                                : kind == u"stop"  ? BoxIcon::Stop
                                                   : BoxIcon::Information);
        QVERIFY(closedByEscape);
        QVERIFY(!answer);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // An address with no blank to break at, longer than a box is wide: shown
    // whole in its field, wrapped within it, the box within the screen, the
    // OK button focused; its copy button copies it as it is, with the mark.
    void addressBoxShowsALongAddressWhole()
    {
        QWidget window;
        window.setObjectName(QStringLiteral("Form1"));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QString address = QStringLiteral("http://s.click.taobao.com/t?e=m%3D2%26s%3D") + QString(260, u'x') +
                                QStringLiteral("&id=10004&ns=1");
        bool seen = false;
        whenModal([&](QWidget* box) {
            seen = true;
            // Copied and so closed, whatever the checks find.
            const auto copy = qScopeGuard([box] {
                for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
                    if (button->text() == QStringLiteral("复制地址"))
                        return button->click();
                box->close();
            });
            auto* field = box->findChild<QTextEdit*>(QStringLiteral("AddressBoxAddress"));
            QVERIFY(field);
            QCOMPARE(field->toPlainText(), address);
            QVERIFY(QTest::qWaitForWindowExposed(box));
            const QSizeF laidOut = field->document()->size();
            QVERIFY2(laidOut.width() <= field->viewport()->width() + 1,
                     qPrintable(QStringLiteral("%1 > %2").arg(laidOut.width()).arg(field->viewport()->width())));
            QVERIFY(laidOut.height() <= field->viewport()->height() + 1);
            QVERIFY(!field->horizontalScrollBar()->isVisible());
            QVERIFY(laidOut.height() > 2 * field->fontMetrics().lineSpacing());  // wrapped
            QVERIFY(box->screen()->availableGeometry().contains(box->frameGeometry()));
            QCOMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)));
        });
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const bool copied = messageBoxes().showAddress(&window, QStringLiteral("无法打开浏览器。"),
                                                       texts::kPromptCaption, address, true);
        QVERIFY(seen);
        QVERIFY(copied);
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
        QVERIFY(copiedByQuorrin(QGuiApplication::clipboard()->mimeData()));
    }
};

QTEST_MAIN(MessageBoxesTest)
#include "tst_messageboxes.moc"
