// The general error report and the handler guard.
#include "platform/error.h"
#include "widgets/errorreport.h"
#include "tests/support/recorders.h"

#include <QApplication>
#include <QTest>

using namespace quorrin;

// Runs throwing and nested handlers through runHandler and checks what reaches the user and when.
// An AppError leaving a handler ends up as one recorded box, its text completed by the same
// full-stop rule that the table test feeds to errorReportText directly. Nesting is counted, and
// work given to whenNoHandlerRuns waits for that count to fall to zero.
class ErrorReportTest final : public QObject {
    Q_OBJECT

private slots:
    // The handler test expects this name as the box's caption.
    void initTestCase() { QApplication::setApplicationName("Quorrin"); }

    // The rows fit a cut by character code on the last character: up to "." (U+002E) the text
    // stays as it is, from "/" (U+002F) on it gains an ASCII ".", even after Chinese.
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Failed to create key x"
                                << "Failed to create key x.";
        QTest::newRow("ends in quote") << "Invalid data type for 'x'"
                                       << "Invalid data type for 'x'";
        QTest::newRow("digit") << "List index out of bounds (3"
                               << "List index out of bounds (3.";
        QTest::newRow("bracket") << "List index out of bounds (3)"
                                 << "List index out of bounds (3)";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("blank") << "x "
                               << "x ";
        QTest::newRow("exclamation") << "x!"
                                     << "x!";
        QTest::newRow("slash") << "a/"
                               << "a/.";
        QTest::newRow("Chinese") << QStringLiteral("错误") << QStringLiteral("错误.");
        QTest::newRow("empty") << ""
                               << "";
    }
    void fullStopRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(errorReportText(text), shown);
    }

    void handlerErrorIsReportedAndTheProgramGoesOn()
    {
        BoxRecorder boxes;
        bool after = false;
        // The throw must not escape runHandler, or the next handler would never run.
        runHandler([] { throw AppError("Failed to create key \\Software\\mervane"); });
        runHandler([&] { after = true; });
        QVERIFY(after);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Failed to create key \\Software\\mervane."));
        QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Quorrin"));
        QCOMPARE(boxes.boxes[0].icon, BoxIcon::Stop);
        QCOMPARE(boxes.boxes[0].owner, QString());  // the application's box
    }

    void deferredActionRunsWhenTheOutermostHandlerEnds()
    {
        int ran = 0;
        runHandler([&] {
            runHandler([&] {
                whenNoHandlerRuns([&] { ++ran; });
                // A failed comparison here returns from the inner lambda only.
                QCOMPARE(runningHandlers(), 2);
            });
            // The inner handler has ended but the outer still runs, so the action stays pending.
            QCOMPARE(ran, 0);
        });
        QCOMPARE(ran, 1);
        // With no handler running the action runs before the call returns, taking ran from 1 to 2.
        whenNoHandlerRuns([&] { ++ran; });
        QCOMPARE(ran, 2);
    }
};

QTEST_MAIN(ErrorReportTest)
#include "tst_errorreport.moc"
