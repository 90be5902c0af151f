// The faces of what the layout gives no font of its own, as the program's
// start-up sets them: Windows' platform gives the tab bar, the list headers
// and the message boxes fonts of its own (under Wine they come out in the
// Kai face); the tab captions and the headers are in the window font, and a
// message box's text in the window's face.
#include "app/application.h"
#include "widgets/controls.h"
#include "tests/support/datafolder.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace quorrin;

class FontsTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As Windows' platform theme does: fonts by kind of widget, here the
        // Kai face they resolve to under Wine.
        for (const char* kind : {"QTabBar", "QHeaderView", "QAbstractItemView", "QMessageBox", "QMessageBoxLabel"})
            QApplication::setFont(kaiFont(13), kind);
        setUpApplication(*qApp);
    }
    void cleanup() { QVERIFY(noWindowsLeft()); }

    void windowFontWhereTheLayoutGivesNone()
    {
        WindowFixture f;
        f.window->show();
        const QFont window = windowFont();
        const auto isWindowFont = [&](const QWidget* w) {
            return w->font().families().value(0) == window.families().first() &&
                   w->font().pixelSize() == window.pixelSize();
        };
        QVERIFY(isWindowFont(f.ui->tabs->tabBar()));
        QVERIFY(isWindowFont(f.ui->purchasesList->header()));
        QVERIFY(isWindowFont(f.ui->historyList->header()));
        // What the layout sets stays.
        QCOMPARE(f.ui->lookupButton->font().families().value(0), kaiFont(16).families().first());

        // A box as the program makes one: the text in the window's face.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("提示信息"), QStringLiteral("网络连接失败"),
                        QMessageBox::Ok, f.window.get());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(text);
        QCOMPARE(text->font().families().value(0), window.families().first());
        box.close();
    }

    // The journal's window: its lists, their headers and its tabs in the
    // window's own font, as its other controls are.
    void journalWindowInItsOwnFont()
    {
        QTemporaryDir data;
        setDataFolder(data.path());
        WindowFixture f;
        f.window->show();
        clickLink(control<ClickLabel>(f.window.get(), "lbljournal"));
        auto* journal = f.window->findChild<QWidget*>(QStringLiteral("frmjournal"));
        QVERIFY(journal);
        const QFont own = journal->font();
        QVERIFY(own.families().value(0) != kaiFont(13).families().first());
        for (const char* name : {"JournalList", "PriceList"}) {
            auto* list = control<QTreeView>(journal, name);
            QCOMPARE(list->font().families().value(0), own.families().first());
            QCOMPARE(list->header()->font().families().value(0), own.families().first());
            QCOMPARE(list->font().pixelSize(), own.pixelSize());
        }
        QCOMPARE(control<QWidget>(journal, "JournalTabs")->findChild<QTabBar*>()->font().families().value(0),
                 own.families().first());
        journal->close();
    }
};

QTEST_MAIN(FontsTest)
#include "tst_fonts.moc"
