// The real save dialog of the CSV exports (no recorder): it starts in the
// user's documents folder, also on a first run when that folder is not
// there yet, never in the working folder.
#include "widgets/savedialogs.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrin;

// Opens the dialog with HOME pointed at a temporary folder and the working folder elsewhere, and
// notes where it stands before rejecting it. The two data rows run this with the documents folder
// made beforehand and without it. What the dialog showed is kept in locals and compared only after
// it has closed.
class SaveDialogsTest final : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(noWindowsLeft()); }

    void startsInTheDocumentsFolder_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("documents folder there") << true;
        QTest::newRow("no documents folder yet") << false;
    }
    void startsInTheDocumentsFolder()
    {
        QFETCH(bool, exists);
#ifdef Q_OS_WIN
        QSKIP("Windows names the documents folder itself, and makes it with the account");
#endif
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("HOME", home.path().toLocal8Bit());
        // A user-dirs.dirs file in the config folder could name another documents folder; with
        // none here, Qt falls back to Documents under HOME.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(documents, home.filePath(QStringLiteral("Documents")));
        if (exists)
            QVERIFY(QDir().mkpath(documents));
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("work"))));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(home.filePath(QStringLiteral("work"))));

        QString shownFolder;
        QString shownName;
        // Set up before askSavePath, which returns only once the dialog has closed; reject() ends
        // it as a cancel, hence the empty path expected.
        whenModal([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                shownFolder = dialog->directory().absolutePath();
                // value(0) gives an empty string if nothing is selected, where [0] would be out of
                // range.
                shownName = dialog->selectedFiles().value(0);
                dialog->reject();
            }
        });
        const QString chosen =
            saveDialogs().askSavePath(nullptr, QStringLiteral("导出"), QStringLiteral("购买记录.csv"));
        // Restored before the comparisons, since a failing QCOMPARE returns at once.
        QDir::setCurrent(before);
        QCOMPARE(chosen, QString());
        QCOMPARE(shownFolder, documents);
        QCOMPARE(shownName, QDir(documents).filePath(QStringLiteral("购买记录.csv")));
    }
};

QTEST_MAIN(SaveDialogsTest)
#include "tst_savedialogs.moc"
