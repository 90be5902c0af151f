// Loading the settings at creation, saving them at close, and following the
// Alipay account edit; over the in-memory registry and over a real file.
#include "app/mainwindow.h"
#include "pages/purchasespage.h"
#include "platform/systemsettingsstore.h"
#include "session/session.h"
#include "tests/support/memorysettingsstore.h"
#include "tests/support/recorders.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrin;

namespace {
// Starts a MainWindow on a settings store and compares what the store holds with what the window
// and its session show, after creation and again after closing. The tests over MemoryRegistry can
// seed values or make a create or write fail, pass registry.factory() to the window and read the
// registry back. The tests over a real file point XDG_CONFIG_HOME at a temporary directory and
// start a second window on what the first one left. Error reports land in a BoxRecorder. Stores
// and recorders are declared before the window that uses them, so they outlive it.
const QString kKey = QStringLiteral("\\Software\\mervane");
using Type = MemoryRegistry::Type;

// The pattern is anchored at both ends, so an empty code fails and a match also proves that a code
// exists. It tests the form only: a stored code may have another form, such as "a b|c", and is
// still kept.
bool isNewCode(const QString& code)
{
    return QRegularExpression(QStringLiteral("^[0-9]{12}$")).match(code).hasMatch();
}
}  // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase() once at the start,
// cleanup() after each test function and data row. A slot named like another with _data added
// supplies the rows of that other slot.
class SettingsTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName("Quorrin"); }
    // topLevelWidgets() lists hidden windows too, so a window that was closed but not destroyed is
    // caught here. Tests therefore hold their windows in a local variable or a unique_ptr.
    void cleanup() { QVERIFY(QApplication::topLevelWidgets().isEmpty()); }

    // An empty registry stands for the first start. Creation makes the key and writes rndcode
    // alone; alipay appears in the store only with the close.
    void firstStartMakesCodeAndKeepsItAtOnce()
    {
        MemoryRegistry registry;
        BoxRecorder boxes;
        auto window = std::make_unique<MainWindow>(registry.factory());
        const MainWindowControls ui(*window);
        // Asked with contains() before the first keys[kKey], because operator[] adds a missing
        // entry and would hide that the window never made the key.
        QVERIFY(registry.keys.contains(kKey));
        QVERIFY(isNewCode(window->session().clientCode()));
        QCOMPARE(ui.alipayEdit->text(), QString());
        QVERIFY(!ui.purchasesPage->isLoaded());
        // The new code is in the store before any close.
        QCOMPARE(registry.keys[kKey]["rndcode"].text, window->session().clientCode());
        QVERIFY(!registry.keys[kKey].contains("alipay"));
        // Taken before the close, so that the check after it shows that closing kept this code and
        // did not make another.
        const QString code = window->session().clientCode();
        QVERIFY(window->close());
        QCOMPARE(registry.keys[kKey]["alipay"].text, QString());
        QCOMPARE(registry.keys[kKey]["rndcode"].text, code);
        QVERIFY(boxes.boxes.isEmpty());
    }

    void codesAreTwelveUniformDigits()
    {
        // Each position takes every digit over a few hundred codes; a skewed
        // or constant generator would miss some.
        QList<QSet<QChar>> seen(12);
        // A given digit misses a given position in all 300 codes with probability 0.9^300, about
        // 2e-14. Over the 120 pairs of digit and position, a failure by chance has odds of about
        // 2e-12.
        for (int i = 0; i < 300; ++i) {
            // A fresh registry on each turn: with a shared one, the second window would read the
            // first one's code back and no further codes would be made.
            MemoryRegistry registry;
            MainWindow window(registry.factory());
            // Also guards the indexing below, which reads positions 0 to 11 of the code.
            QVERIFY(isNewCode(window.session().clientCode()));
            for (int p = 0; p < 12; ++p)
                seen[p].insert(window.session().clientCode()[p]);
        }
        // isNewCode() has let nothing but the ten digits through, so a set of size 10 holds every
        // one of them.
        for (const QSet<QChar>& digits : seen)
            QCOMPARE(digits.size(), 10);
    }

    void storedValues_data()
    {
        QTest::addColumn<Type>("alipayType");
        QTest::addColumn<QString>("alipay");
        QTest::addColumn<Type>("codeType");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("edit");     // Edit2 after creation
        QTest::addColumn<QString>("rndcode");  // "new" for a newly made code
        QTest::addColumn<QString>("report");   // the general error report, if any
        QTest::newRow("both stored") << Type::String << "me@example.cn" << Type::String << "123456789012"
                                     << "me@example.cn"
                                     << "123456789012"
                                     << "";
        // The code is handled as text. Passing it through a number would turn this one into "1".
        QTest::newRow("code with leading zeros") << Type::String << "" << Type::String << "000000000001"
                                                 << ""
                                                 << "000000000001"
                                                 << "";
        QTest::newRow("code of any form kept") << Type::String << "" << Type::String << "a b|c"
                                               << ""
                                               << "a b|c"
                                               << "";
        // An empty rndcode counts as no code and is replaced without a report, while the account
        // beside it is loaded as usual.
        QTest::newRow("empty code is missing") << Type::String << "x" << Type::String << ""
                                               << "x"
                                               << "new"
                                               << "";
        // The account is taken as it is stored: the variable name between the percent signs is not
        // replaced by its value.
        QTest::newRow("expandable account unexpanded") << Type::ExpandString << "%APPDATA%\\acct" << Type::String << "1"
                                                       << "%APPDATA%\\acct"
                                                       << "1"
                                                       << "";
        // One unreadable value spoils the whole load: the stored code "1" is good, yet the session
        // is left with an empty code, and no new one is made.
        QTest::newRow("account of the wrong type") << Type::Dword << "7" << Type::String << "1"
                                                   << ""
                                                   << ""
                                                   << "Invalid data type for 'alipay'";
        // The same from the other side: the account "acct" is readable, but the edit stays empty
        // because rndcode fails.
        QTest::newRow("code of the wrong type") << Type::String << "acct" << Type::Binary << "1"
                                                << ""
                                                << ""
                                                << "Invalid data type for 'rndcode'";
    }
    void storedValues()
    {
        QFETCH(Type, alipayType);
        QFETCH(QString, alipay);
        QFETCH(Type, codeType);
        QFETCH(QString, code);
        QFETCH(QString, edit);
        QFETCH(QString, rndcode);
        QFETCH(QString, report);
        MemoryRegistry registry;
        registry.keys[kKey]["alipay"] = {alipayType, alipay};
        registry.keys[kKey]["rndcode"] = {codeType, code};
        BoxRecorder boxes;
        auto window = std::make_unique<MainWindow>(registry.factory());
        QCOMPARE(MainWindowControls(*window).alipayEdit->text(), edit);
        // "new" is a marker and not a code: a generated code can't be known ahead, so its form is
        // checked instead.
        if (rndcode == "new")
            QVERIFY(isNewCode(window->session().clientCode()));
        else
            QCOMPARE(window->session().clientCode(), rndcode);
        if (report.isEmpty()) {
            QVERIFY(boxes.boxes.isEmpty());
        } else {
            QCOMPARE(boxes.boxes.size(), 1);
            QCOMPARE(boxes.boxes[0].text, report);
            QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Quorrin"));
            QCOMPARE(boxes.boxes[0].icon, BoxIcon::Stop);
        }
        // Closing writes both values as texts, replacing a value of a wrong type.
        const QString savedCode = window->session().clientCode();
        QVERIFY(window->close());
        QCOMPARE(registry.keys[kKey]["alipay"].type, Type::String);
        QCOMPARE(registry.keys[kKey]["rndcode"].type, Type::String);
        // In the two rows with a wrong type savedCode is empty, so the close stores an empty
        // rndcode. The next test follows what the start after that makes of it.
        QCOMPARE(registry.keys[kKey]["rndcode"].text, savedCode);
    }

    // The Dword account makes the first load fail, which leaves the code empty. The close then
    // writes alipay as a text and rndcode as an empty text, so the second start reads both without
    // an error, finds the code missing and makes one.
    void emptyCodeSavedAfterTypeErrorMakesNewCodeNextStart()
    {
        MemoryRegistry registry;
        registry.keys[kKey]["alipay"] = {Type::Dword, "1"};
        // Declared outside the inner block to hear both windows. The count of 1 at the end is the
        // first window's report; the second start adds none.
        BoxRecorder boxes;
        {
            MainWindow window(registry.factory());
            QCOMPARE(window.session().clientCode(), QString());
            QVERIFY(window.close());
        }
        MainWindow next(registry.factory());
        QVERIFY(isNewCode(next.session().clientCode()));
        QCOMPARE(boxes.boxes.size(), 1);
        next.close();
    }

    void keyThatCannotBeCreated()
    {
        MemoryRegistry registry;
        // Makes the load at creation and the save at close fail alike, which is why the count of
        // boxes goes from 1 to 2.
        registry.failCreate = true;
        BoxRecorder boxes;
        MainWindow window(registry.factory());
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Failed to create key \\Software\\mervane."));
        // No code is made up when the key is missing, since it could not be stored.
        QCOMPARE(window.session().clientCode(), QString());
        // The save fails the same way: the window stays open.
        QVERIFY(!window.close());
        QCOMPARE(boxes.boxes.size(), 2);
        registry.failCreate = false;
        QVERIFY(window.close());
    }

    void failedSaveKeepsWindowOpenUntilALaterCloseSucceeds()
    {
        MemoryRegistry registry;
        BoxRecorder boxes;
        MainWindow window(registry.factory());
        // Shown first, because isVisible() would be false for a window that was never shown and
        // could not tell a refused close from an accepted one.
        window.show();
        // Set only after the window is made: creation on an empty registry already writes rndcode,
        // and the failure would strike there instead of at the close.
        registry.failWriteOf = "rndcode";
        window.session().setAlipayAccount(QStringLiteral("typed"));
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QCOMPARE(boxes.boxes.last().text, QStringLiteral("Failed to set data for 'rndcode'"));
        // A value written before the error stays written.
        QCOMPARE(registry.keys[kKey]["alipay"].text, QStringLiteral("typed"));
        registry.failWriteOf.clear();
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
    }

    void secondFailedCloseInARowClosesAfterItsReport()
    {
        MemoryRegistry registry;
        BoxRecorder boxes;
        MainWindow window(registry.factory());
        QSignalSpy closed(&window, &MainWindow::closed);
        window.show();
        registry.failWriteOf = "alipay";
        window.session().setAlipayAccount(QStringLiteral("typed"));
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QCOMPARE(boxes.boxes.size(), 1);
        // The save fails again: reported, and the window closes all the same.
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[1].text, QStringLiteral("Failed to set data for 'alipay'"));
        QCOMPARE(boxes.boxes[1].icon, BoxIcon::Stop);
        // The spy has listened through both attempts, so a signal from the refused close as well
        // would make this 2.
        QCOMPARE(closed.size(), 1);
    }

    void accountFollowsTheEdit_data()
    {
        QTest::addColumn<bool>("tabAway");
        QTest::newRow("focus left the edit") << true;
        QTest::newRow("closed with the focus in the edit") << false;
    }
    void accountFollowsTheEdit()
    {
        QFETCH(bool, tabAway);
        MemoryRegistry registry;
        registry.keys[kKey]["alipay"] = {Type::String, "old@example.cn"};
        registry.keys[kKey]["rndcode"] = {Type::String, "1"};
        BoxRecorder boxes;  // the withdrawal page's load finds no service
        MainWindow window(registry.factory());
        const MainWindowControls ui(window);
        window.show();
        // Keyboard focus goes to the active window only, so the focus steps below have to wait for
        // this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The edit's page has to be the current one before setFocus(), as a widget on a hidden
        // page does not get the focus.
        ui.tabs->setCurrentIndex(2);
        ui.alipayEdit->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return ui.alipayEdit->hasFocus(); }));
        // setText() alone does not reach the session; the second row shows the old account still
        // there until the close.
        ui.alipayEdit->setText("new@example.cn");
        if (tabAway) {
            QTest::keyClick(&window, Qt::Key_Tab);
            QVERIFY(!ui.alipayEdit->hasFocus());
            QCOMPARE(window.session().alipayAccount(), QStringLiteral("new@example.cn"));
        } else {
            // The session still has the old account here, so the close itself has to take over the
            // edit's text before it saves.
            QCOMPARE(window.session().alipayAccount(), QStringLiteral("old@example.cn"));
        }
        // Either way the typed account is what is saved.
        QVERIFY(window.close());
        QCOMPARE(registry.keys[kKey]["alipay"].text, QStringLiteral("new@example.cn"));
    }

    void settingsFileAcrossRuns()
    {
#ifdef _WIN32
        QSKIP("Windows keeps the settings in the registry (tst_windows)");
#endif
        // Declared before the windows: QTemporaryDir deletes its directory when it is destroyed,
        // and both windows still need the file.
        QTemporaryDir dir;
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        BoxRecorder boxes;
        QString code;
        {
            // The first window is gone before the second is made, so the code and account can come
            // back only through the file. The account has Chinese characters to show that the
            // file's encoding carries them both ways.
            MainWindow window(defaultSettingsStoreFactory());
            code = window.session().clientCode();
            QVERIFY(isNewCode(code));
            window.session().setAlipayAccount(QStringLiteral("张三@example.cn"));
            QVERIFY(window.close());
        }
        QVERIFY(QFile::exists(dir.filePath("mervane.conf")));
        MainWindow next(defaultSettingsStoreFactory());
        QCOMPARE(next.session().clientCode(), code);
        QCOMPARE(MainWindowControls(next).alipayEdit->text(), QStringLiteral("张三@example.cn"));
        QVERIFY(boxes.boxes.isEmpty());
        next.close();
        qunsetenv("XDG_CONFIG_HOME");
    }

    void codeMadeBeforeAKillIsNotLost()
    {
        // A window that never closes (the process was killed) still leaves
        // its new code in the file.
        QTemporaryDir dir;
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        QString code;
        {
            // The window is never shown and gets no close(), so the save at close does not run.
            // What the next window reads was written during creation.
            MainWindow window(defaultSettingsStoreFactory());
            code = window.session().clientCode();
        }
        MainWindow next(defaultSettingsStoreFactory());
        QCOMPARE(next.session().clientCode(), code);
        next.close();
        qunsetenv("XDG_CONFIG_HOME");
    }
};

// Makes a QApplication, which the windows need, before the test object runs.
QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
