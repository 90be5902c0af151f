// The real message boxes (no recorder): Escape closes every one of them, as
// its one OK button would, the box that also offers to copy an address
// included; it copies nothing and answers no question with yes.
#include "widgets/messageboxes.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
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
};

QTEST_MAIN(MessageBoxesTest)
#include "tst_messageboxes.moc"
