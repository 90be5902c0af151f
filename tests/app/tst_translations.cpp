// Qt's own texts in Chinese, as the program sets its application up: a
// box's single button, the edits' context menus and the save dialog speak
// the window's language, whatever the user's locale.
#include "app/application.h"
#include "widgets/messageboxes.h"
#include "widgets/savedialogs.h"
#include "widgets/translations.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include <memory>

using namespace quorrin;

class TranslationsTest final : public QObject {
    Q_OBJECT

    // The button texts of the next message box, which is then dismissed
    // with its OK button.
    static void readBoxButtons(QStringList& texts)
    {
        whenModal([&texts](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                for (const QAbstractButton* button : box->buttons())
                    texts.append(button->text());
                box->button(QMessageBox::Ok)->click();
            } else if (auto* buttons = modal->findChild<QDialogButtonBox*>()) {
                // The box that shows an address, a dialog of the program's own.
                for (const QAbstractButton* button : buttons->buttons())
                    texts.append(button->text());
                buttons->button(QDialogButtonBox::Ok)->click();
            }
        });
    }

private slots:
    void initTestCase()
    {
        // The program's own start-up, in a test application whose locale is
        // not Chinese.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setUpApplication(*qApp);
    }
    void cleanup() { QVERIFY(noWindowsLeft()); }

    void installedOnce()
    {
        QVERIFY(installQtTranslations());
        QVERIFY(installQtTranslations());
        QCOMPARE(qApp->findChildren<QTranslator*>().size(), 1);
    }

    // Every box the program shows has one button, the system's OK button.
    void boxButtonIsChinese_data()
    {
        QTest::addColumn<bool>("withCopy");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("box") << false << QStringList{QStringLiteral("确定")};
        QTest::newRow("box with the copy button")
            << true << QStringList{QStringLiteral("确定"), QStringLiteral("复制地址")};
    }
    void boxButtonIsChinese()
    {
        QFETCH(bool, withCopy);
        QFETCH(QStringList, buttons);
        QStringList texts;
        readBoxButtons(texts);
        if (withCopy)
            messageBoxes().showAddress(nullptr, QStringLiteral("地址"), texts::kPromptCaption,
                                       QStringLiteral("http://a.test/"), true);
        else
            messageBoxes().show(nullptr, QStringLiteral("网络连接失败"), texts::kPromptCaption, BoxIcon::Warning);
        texts.sort();
        buttons.sort();
        QCOMPARE(texts, buttons);
    }

    void editMenuIsChinese()
    {
        QLineEdit edit;
        edit.setText(QStringLiteral("x"));
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                texts.append(action->text().section(u'\t', 0, 0));
        QCOMPARE(texts, (QStringList{QStringLiteral("撤消(&U)"), QStringLiteral("重做(&R)"), QStringLiteral("剪切(&T)"),
                                     QStringLiteral("复制(&C)"), QStringLiteral("粘贴(&P)"), QStringLiteral("删除"),
                                     QStringLiteral("全选")}));
    }

    // The save dialog of the lists' export.
    void saveDialogIsChinese()
    {
        QStringList labels;
        whenModal([&labels](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog)
                return;
            for (const QFileDialog::DialogLabel label :
                 {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::Accept, QFileDialog::Reject})
                labels.append(dialog->labelText(label));
            dialog->reject();
        });
        QCOMPARE(saveDialogs().askSavePath(nullptr, QStringLiteral("导出"), QStringLiteral("list.csv")), QString());
        QCOMPARE(labels, (QStringList{QStringLiteral("查找范围："), QStringLiteral("文件名称(&N)："),
                                      QStringLiteral("保存(&S)"), QStringLiteral("取消")}));
    }
};

QTEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
