// The login and registration dialogs against a scripted service, each case a
// table over both where they behave alike: layout, keys, the input checks,
// failures, a close asked for while a request waits. Then what only one of
// them does: the login reply cut by position and the bytes on the wire; "0"
// as the one registration success, and a login after it on the kept
// connection.
#include "account/logindialog.h"
#include "account/registrationdialog.h"
#include "tests/account/dialogtest.h"

#include "app/skin.h"
#include "widgets/servicemessages.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

using namespace quorrin;

namespace {

const QString kFillIn = QStringLiteral("请填写用户名和密码！");
const QString kMismatch = QStringLiteral("两次填写密码不一致！");
const QString kTaken = QStringLiteral("用户名已存在，请换用其它用户名！");
const QString kLoginRefused = QStringLiteral("用户名或密码错误！");

// What the dialog looked like right after a click on Button1.
struct After {
    bool open = false;
    QString button;
    bool enabled = false;
    QString name;
    QString password;
};

}  // namespace

class AccountDialogsTest final : public DialogTest {
    Q_OBJECT

    // Fills the dialog in (the confirmation as given, or the password) and
    // clicks Button1.
    After submit(AccountForm form, const QString& name, const QString& password,
                 const std::optional<QString>& confirmation = std::nullopt)
    {
        After after;
        withDialog(form, [&](DialogControls& d) {
            d.fill(name, password, confirmation);
            d.submitButton->click();
            after = {d.dialog->isVisible(), d.submitButton->text(), d.submitButton->isEnabled(), d.userNameEdit->text(),
                     d.passwordEdit->text()};
        });
        return after;
    }

    void verifyIdleAndUnchanged(AccountForm form, const After& after)
    {
        QVERIFY(after.open);
        QCOMPARE(after.button, facts(form).actionCaption);
        QVERIFY(after.enabled);
        verifyWindowUnchanged();
    }

    std::unique_ptr<QDialog> makeDialog(AccountForm form)
    {
        if (form == AccountForm::Login)
            return std::make_unique<LoginDialog>(session(), window().channel(), &window());
        return std::make_unique<RegistrationDialog>(session(), window().channel(), &window());
    }

private slots:
    void controls_data()
    {
        QTest::addColumn<AccountForm>("form");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");  // an empty size: a label, which sizes itself
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");  // of an edit
        const int none = 32767;              // Qt's "no limit"
        const auto row = [](AccountForm form, const char* name, QRect geometry, const char* text, int maxLength = 0) {
            QTest::newRow(rowName(form, name).constData())
                << form << QString::fromLatin1(name) << geometry << QString::fromUtf8(text) << maxLength;
        };
        const AccountForm login = AccountForm::Login;
        row(login, "Label5", QRect(13, 11, 0, 0), "登录后您可以在不同的电脑上获取您的返款信息");
        row(login, "Label3", QRect(14, 31, 0, 0), "只需在新电脑上登录一次，系统会自动记录您的购买");
        row(login, "Label1", QRect(26, 57, 0, 0), "用户名：");
        row(login, "txtusername", QRect(84, 54, 121, 21), "", 30);
        row(login, "Label2", QRect(27, 101, 0, 0), "密    码：");
        row(login, "txtpassword", QRect(84, 96, 121, 21), "", 30);
        row(login, "Button1", QRect(54, 130, 75, 25), " 登 录 ");
        row(login, "Button2", QRect(177, 130, 75, 25), " 关 闭 ");
        const AccountForm registration = AccountForm::Registration;
        row(registration, "Label5", QRect(13, 11, 0, 0), "注册后您可以在不同的电脑上登录获取您的返款信息");
        row(registration, "Label1", QRect(19, 40, 0, 0), "用 户 名：");
        row(registration, "txtusername", QRect(80, 36, 121, 21), "", 30);
        row(registration, "Label2", QRect(16, 74, 0, 0), "密        码：");
        row(registration, "txtpassword", QRect(80, 70, 121, 21), "", 30);
        row(registration, "Label3", QRect(16, 108, 0, 0), "确认密码：");
        row(registration, "txtpassword1", QRect(80, 101, 121, 21), "", none);
        row(registration, "Button1", QRect(50, 138, 75, 25), " 注 册 ");
        row(registration, "Button2", QRect(173, 138, 75, 25), " 关 闭 ");
    }
    void controls()
    {
        QFETCH(AccountForm, form);
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        const std::unique_ptr<QDialog> dialog = makeDialog(form);
        auto* control = dialog->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget(), dialog.get());
        if (geometry.isEmpty())
            QCOMPARE(control->pos(), geometry.topLeft());
        else
            QCOMPARE(control->geometry(), geometry);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->text(), text);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            QCOMPARE(button->text(), text);
            QVERIFY(!button->autoDefault());
            QVERIFY(!button->isDefault());
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            QCOMPARE(edit->text(), text);
            QCOMPARE(edit->maxLength(), maxLength);
        }
    }

    void dialogAsAWhole_data()
    {
        QTest::addColumn<AccountForm>("form");
        QTest::addColumn<bool>("skinned");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("chain");
        for (const bool skinned : {false, true}) {
            const char* look = skinned ? "skinned" : "plain";
            QTest::newRow(rowName(AccountForm::Login, look).constData())
                << AccountForm::Login << skinned << QStringLiteral("用户登录") << QSize(304, 168)
                << QStringList({"txtusername", "txtpassword", "Button1", "Button2"});
            QTest::newRow(rowName(AccountForm::Registration, look).constData())
                << AccountForm::Registration << skinned << QStringLiteral("用户注册") << QSize(303, 175)
                << QStringList({"txtusername", "txtpassword", "txtpassword1", "Button1", "Button2"});
        }
    }
    void dialogAsAWhole()
    {
        QFETCH(AccountForm, form);
        QFETCH(bool, skinned);
        QFETCH(QString, title);
        QFETCH(QSize, size);
        QFETCH(QStringList, chain);
        if (skinned)
            applySkin(*qApp);
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        bool checked = false;
        withDialog(form, [&](DialogControls& d) {
            QCOMPARE(d.dialog->objectName(), QLatin1String(facts(form).objectName));
            QCOMPARE(d.dialog->parent(), &window());
            QVERIFY(d.dialog->isModal());
            QCOMPARE(d.dialog->windowTitle(), title);
            QCOMPARE(d.dialog->size(), size);
            QCOMPARE(d.dialog->minimumSize(), d.dialog->maximumSize());
            QCOMPARE(tabChain(d.userNameEdit), chain);
            QCOMPARE(d.dialog->focusWidget(), d.userNameEdit);
            for (QLabel* note : {d.introNote, d.secondNote})
                if (note)
                    QCOMPARE(note->palette().color(note->foregroundRole()), QColor(Qt::red));
            QTest::keyClicks(d.userNameEdit, QString(31, u'u'));
            QCOMPARE(d.userNameEdit->text(), QString(30, u'u'));
            for (QLineEdit* edit : d.edits().mid(1)) {
                QTest::keyClicks(edit, QStringLiteral("pw"));
                QCOMPARE(edit->displayText(), QStringLiteral("**"));
            }
            checked = true;
        });
        QVERIFY(checked);
    }

    void editsAreNamedByTheirLabels_data()
    {
        QTest::addColumn<AccountForm>("form");
        for (const AccountForm form : kBothForms)
            QTest::newRow(facts(form).rowPrefix) << form;
    }
    void editsAreNamedByTheirLabels()
    {
        QFETCH(AccountForm, form);
        withDialog(form, [&](DialogControls& d) {
            QCOMPARE(d.userNameCaption->buddy(), d.userNameEdit);
            QCOMPARE(d.userNameEdit->accessibleName(), QStringLiteral("用户名："));
            QCOMPARE(d.passwordCaption->buddy(), d.passwordEdit);
            QCOMPARE(d.passwordEdit->accessibleName(), QStringLiteral("密码："));
            if (d.confirmationEdit) {
                QCOMPARE(d.confirmationCaption->buddy(), d.confirmationEdit);
                QCOMPARE(d.confirmationEdit->accessibleName(), QStringLiteral("确认密码："));
            }
            d.closeButton->click();
        });
    }

    void eachOpeningIsANewEmptyDialog_data()
    {
        QTest::addColumn<AccountForm>("form");
        QTest::addColumn<bool>("closeBox");  // else Button2
        QTest::newRow("login, Button2") << AccountForm::Login << false;
        QTest::newRow("registration, close box") << AccountForm::Registration << true;
    }
    void eachOpeningIsANewEmptyDialog()
    {
        QFETCH(AccountForm, form);
        QFETCH(bool, closeBox);
        QPointer<QDialog> first;
        withDialog(form, [&](DialogControls& d) {
            first = d.dialog;
            d.fill(QStringLiteral("tom"), QStringLiteral("pw"));
            if (closeBox)
                d.dialog->close();
            else
                d.closeButton->click();
        });
        QVERIFY(first && first->isHidden());
        withDialog(form, [&](DialogControls& d) {
            QVERIFY(d.dialog != first);
            QCOMPARE(d.dialog->objectName(), QLatin1String(facts(form).objectName));
            for (QLineEdit* edit : d.edits())
                QVERIFY(edit->text().isEmpty());
            QCOMPARE(d.submitButton->text(), facts(form).actionCaption);
            QVERIFY(d.submitButton->isEnabled());
        });
        // Closed dialogs stay with the main window until it goes.
        QCOMPARE(first->parent(), &window());
        QVERIFY(fx->boxes.boxes.isEmpty());
    }

    void keys_data()
    {
        QTest::addColumn<AccountForm>("form");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("open");
        const auto row = [](AccountForm form, const char* name, const char* focus, int key, bool sent, bool open) {
            QTest::newRow(rowName(form, name).constData()) << form << QString::fromLatin1(focus) << key << sent << open;
        };
        const AccountForm login = AccountForm::Login;
        row(login, "Enter in an edit is no default button", "txtpassword", Qt::Key_Return, false, true);
        row(login, "Escape in an edit closes", "txtusername", Qt::Key_Escape, false, false);
        row(login, "Escape on Button1 closes", "Button1", Qt::Key_Escape, false, false);
        row(login, "Enter on Button1 logs in", "Button1", Qt::Key_Return, true, false);
        row(login, "Enter on Button2 closes", "Button2", Qt::Key_Enter, false, false);
        const AccountForm registration = AccountForm::Registration;
        row(registration, "Enter in an edit is no default button", "txtpassword1", Qt::Key_Return, false, true);
        row(registration, "Escape on Button2 closes", "Button2", Qt::Key_Escape, false, false);
        row(registration, "Escape in an edit closes", "txtpassword", Qt::Key_Escape, false, false);
        row(registration, "Enter on Button1 registers", "Button1", Qt::Key_Return, true, false);
        row(registration, "Space on Button2 closes", "Button2", Qt::Key_Space, false, false);
    }
    void keys()
    {
        QFETCH(AccountForm, form);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, sent);
        QFETCH(bool, open);
        fx->service.enqueue(FakeService::ok(facts(form).okReply));
        const bool stillOpen = pressKey(
            form, [](DialogControls& d) { d.fill(QStringLiteral("bob"), QStringLiteral("pw")); }, focus, key);
        QCOMPARE(fx->service.requests().size(), sent ? 1 : 0);
        QCOMPARE(stillOpen, open);
    }

    // The login takes its texts as they stand: blanks are a filled-in field.
    // The registration's checks trim bytes up to the blank at both ends. The
    // request carries the texts as typed, and never the confirmation.
    void inputCheck_data()
    {
        QTest::addColumn<AccountForm>("form");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");  // the registration's
        QTest::addColumn<QString>("refusal");       // empty: the request goes out
        QTest::addColumn<QByteArray>("sentQuery");  // username and password as sent
        const auto row = [](AccountForm form, const char* name, const QString& userName, const QString& password,
                            const QString& confirmation, const QString& refusal, const QByteArray& sentQuery) {
            QTest::newRow(rowName(form, name).constData())
                << form << userName << password << confirmation << refusal << sentQuery;
        };
        const AccountForm login = AccountForm::Login;
        row(login, "no user name", "", "pw", "", kFillIn, {});
        row(login, "no password", "tom", "", "", kFillIn, {});
        row(login, "neither", "", "", "", kFillIn, {});
        row(login, "blanks count as filled in", "   ", " ", "", "", "username=+++&password=%20");
        const AccountForm registration = AccountForm::Registration;
        row(registration, "empty name", "", "pw", "pw", kFillIn, {});
        row(registration, "blanks-only name", "   ", "pw", "pw", kFillIn, {});
        row(registration, "blanks-only password", "bob", "  ", "  ", kFillIn, {});
        row(registration, "control characters trimmed", "bob", "\t\r\n", "", kFillIn, {});
        row(registration, "name is checked before the match", " ", "a", "b", kFillIn, {});
        row(registration, "empty confirmation", "bob", "pw", "", kMismatch, {});
        row(registration, "case differs", "bob", "Pw", "pw", kMismatch, {});
        row(registration, "full-width blank is not trimmed", "bob", QStringLiteral("pw\u3000"), "pw", kMismatch, {});
        row(registration, "trailing against leading blank", "bob", "pw ", " pw", "", "username=bob&password=pw%20");
        row(registration, "tab against no tab", "bob", "\tpw", "pw", "", "username=bob&password=%09pw");
        row(registration, "leading blank in the name", " bob", "pw", "pw", "", "username=+bob&password=pw");
        row(registration, "full-width blank is a name", QStringLiteral("\u3000"), "pw", "pw", "",
            "username=%E3%80%80&password=pw");
    }
    void inputCheck()
    {
        QFETCH(AccountForm, form);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, refusal);
        QFETCH(QByteArray, sentQuery);
        fx->service.enqueue(FakeService::ok(facts(form).okReply));
        const After after = submit(form, name, password, confirmation);
        if (!refusal.isEmpty()) {
            QCOMPARE(described(fx->boxes.boxes), QStringList{box(facts(form).objectName, refusal, "warning")});
            QVERIFY(fx->service.requests().isEmpty());
            verifyIdleAndUnchanged(form, after);
            return;
        }
        QCOMPARE(fx->service.requests().size(), 1);
        QCOMPARE(targetOf(fx->service.requests()[0]),
                 "/softconn.aspx?action=" + facts(form).action + "&code=" + kCode.toLatin1() + "&" + sentQuery);
        QCOMPARE(ui().userLabel->text(), QStringLiteral("用户名：") + name);
    }

    void networkFailure_data()
    {
        QTest::addColumn<AccountForm>("form");
        QTest::addColumn<QByteArray>("reply");  // empty: the connection is refused
        for (const AccountForm form : kBothForms) {
            QTest::newRow(rowName(form, "refused").constData()) << form << QByteArray();
            QTest::newRow(rowName(form, "status 500").constData())
                << form << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\n1|2");
        }
    }
    void networkFailure()
    {
        QFETCH(AccountForm, form);
        QFETCH(QByteArray, reply);
        if (reply.isEmpty())
            qputenv("QUORRIN_SERVICE_ROOT", QByteArray("http://127.0.0.1:") + QByteArray::number(refusingPort()));
        else
            fx->service.enqueue(FakeService::raw(reply));
        const After after = submit(form, QStringLiteral("tom"), QStringLiteral("secret"));
        QCOMPARE(described(fx->boxes.boxes),
                 QStringList{box(facts(form).objectName, texts::kNetworkFailure, "warning")});
        verifyIdleAndUnchanged(form, after);
        QCOMPARE(after.name, QStringLiteral("tom"));
    }

    // Disabling the busy button hands the focus on (to the close button);
    // when the step fails, the focus is back on the button the user clicked,
    // so Enter tries again rather than closing the dialog. A focus the user
    // moved during the wait stays where it was put.
    void focusAfterAFailedStep_data()
    {
        QTest::addColumn<AccountForm>("form");
        QTest::addColumn<QByteArray>("reply");  // empty: status 500
        QTest::addColumn<bool>("moveFocus");    // to the user name, during the wait
        for (const AccountForm form : kBothForms) {
            const QByteArray refusal = form == AccountForm::Login ? "0" : "1";
            QTest::newRow(rowName(form, "refusal").constData()) << form << refusal << false;
            QTest::newRow(rowName(form, "network failure").constData()) << form << QByteArray() << false;
            QTest::newRow(rowName(form, "focus moved during the wait").constData()) << form << refusal << true;
        }
    }
    void focusAfterAFailedStep()
    {
        QFETCH(AccountForm, form);
        QFETCH(QByteArray, reply);
        QFETCH(bool, moveFocus);
        const auto answer = [&] {
            return reply.isEmpty() ? FakeService::raw("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n")
                                   : FakeService::ok(reply);
        };
        fx->service.enqueue(answer());
        fx->service.enqueue(answer());
        withDialog(form, [&](DialogControls& d) {
            QVERIFY(QTest::qWaitForWindowActive(d.dialog));
            d.fill(QStringLiteral("bob"), QStringLiteral("pw"));
            if (moveFocus)
                fx->service.onRequest = [&d](const QByteArray&) { QTest::mouseClick(d.userNameEdit, Qt::LeftButton); };
            QTest::mouseClick(d.submitButton, Qt::LeftButton);
            fx->service.onRequest = nullptr;
            QCOMPARE(fx->service.requests().size(), 1);
            QVERIFY(d.submitButton->isEnabled());
            QCOMPARE(QApplication::focusWidget(), moveFocus ? static_cast<QWidget*>(d.userNameEdit) : d.submitButton);
            if (moveFocus)
                return;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(fx->service.requests().size(), 2);
            QVERIFY(d.dialog->isVisible());
            QCOMPARE(QApplication::focusWidget(), d.submitButton);
        });
        QVERIFY(!signedIn(ui()));
    }

    // A close asked for while the reply is held back waits for the step to
    // finish: the outcome message and the main window's update still come.
    void closeDuringRequest_data()
    {
        QTest::addColumn<AccountForm>("form");
        QTest::addColumn<bool>("closeBox");  // else Button2
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("success");
        const AccountForm login = AccountForm::Login;
        const QByteArray loggedIn = FakeService::ok("35|acct^C7").chunks[0];
        const QString loginSuccess = box("", "登录成功！", "information");
        QTest::newRow("login: Button2, success") << login << false << loggedIn << loginSuccess << true;
        QTest::newRow("login: close box, success") << login << true << loggedIn << loginSuccess << true;
        QTest::newRow("login: Button2, refusal")
            << login << false << FakeService::ok("0").chunks[0] << box("", kLoginRefused, "warning") << false;
        QTest::newRow("login: close box, failure")
            << login << true << QByteArray("HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n")
            << box("frmlogin", texts::kNetworkFailure, "warning") << false;
        const AccountForm registration = AccountForm::Registration;
        QTest::newRow("registration: Button2, success")
            << registration << false << FakeService::ok("0").chunks[0] << box("", "注册成功！", "information") << true;
        QTest::newRow("registration: close box, refusal")
            << registration << true << FakeService::ok("1").chunks[0] << box("", kTaken, "warning") << false;
    }
    void closeDuringRequest()
    {
        QFETCH(AccountForm, form);
        QFETCH(bool, closeBox);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        QFETCH(bool, success);
        FakeService::Reply held = FakeService::raw(reply);
        held.hold = true;
        fx->service.enqueue(held);

        bool busyWhenAsked = false;
        bool openAfterAsking = false;
        bool openWhileBoxShows = false;
        QPointer<QDialog> waiting;
        fx->service.onRequest = [&](const QByteArray&) {
            QTimer::singleShot(0, this, [&] {
                const DialogControls d = modalDialog(form);
                waiting = d.dialog;
                busyWhenAsked = d.submitButton->text() == QStringLiteral("请稍候..") && !d.submitButton->isEnabled();
                if (closeBox)
                    d.dialog->close();
                else
                    d.closeButton->click();
                openAfterAsking = d.dialog->isVisible();
                fx->service.release();
            });
        };
        fx->boxes.onShow = [&](const ShownBox&) { openWhileBoxShows = waiting && waiting->isVisible(); };

        const After after = submit(form, QStringLiteral("tom"), QStringLiteral("secret"));
        QVERIFY(busyWhenAsked);
        QVERIFY(openAfterAsking);
        QVERIFY(openWhileBoxShows);
        QCOMPARE(described(fx->boxes.boxes), QStringList{shown});
        QVERIFY(!after.open);
        QCOMPARE(signedIn(ui()), success);
        // Only a login takes the account's client code and Alipay account.
        const bool loggedIn = success && form == AccountForm::Login;
        QCOMPARE(session().clientCode(), loggedIn ? QStringLiteral("C7") : kCode);
        QCOMPARE(ui().alipayEdit->text(), loggedIn ? QStringLiteral("acct") : kAccount);
    }

    // The user name shown after success is the edit's text once the reply
    // has come, not the one sent, when it was changed during the wait.
    void userNameAsTheEditReadsAfterTheReply_data()
    {
        QTest::addColumn<AccountForm>("form");
        for (const AccountForm form : kBothForms)
            QTest::newRow(facts(form).rowPrefix) << form;
    }
    void userNameAsTheEditReadsAfterTheReply()
    {
        QFETCH(AccountForm, form);
        FakeService::Reply held = FakeService::ok(facts(form).okReply);
        held.hold = true;
        fx->service.enqueue(held);
        fx->service.onRequest = [&](const QByteArray&) {
            QTimer::singleShot(0, this, [&] {
                modalDialog(form).userNameEdit->setText(QStringLiteral("jerry"));
                fx->service.release();
            });
        };
        withDialog(form, [&](DialogControls& d) {
            d.fill(QStringLiteral("tom"), QStringLiteral("secret"));
            d.submitButton->click();
        });
        QVERIFY(targetOf(fx->service.requests()[0]).contains("&username=tom&"));
        QCOMPARE(described(fx->boxes.boxes), QStringList{box("", facts(form).successText, "information")});
        QCOMPARE(ui().userLabel->text(), QStringLiteral("用户名：jerry"));
    }

    // A user name or a password with characters the code page lacks would
    // reach the service with "?" in their place (the user name before its
    // encoding): refused, each named, nothing sent. The user name first.
    void valueTheCodePageLacksIsRefused_data()
    {
        QTest::addColumn<AccountForm>("form");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        const QString password =
            QStringLiteral("密码中有无法发送的字符：“😀”（U+1F600）、“ệ”（U+1EC7），请改用其它字符后再试。");
        const QString name = QStringLiteral("用户名中有无法发送的字符：“😀”（U+1F600），请改用其它字符后再试。");
        for (const AccountForm form : kBothForms) {
            QTest::newRow(rowName(form, "password").constData())
                << form << QStringLiteral("tom") << QStringLiteral("pw😀ệ") << password;
            QTest::newRow(rowName(form, "user name").constData())
                << form << QStringLiteral("bob😀") << QStringLiteral("pw") << name;
            QTest::newRow(rowName(form, "both").constData())
                << form << QStringLiteral("bob😀") << QStringLiteral("pw😀ệ") << name;
            QTest::newRow(rowName(form, "user name of Chinese").constData())
                << form << QStringLiteral("张三") << QStringLiteral("pw😀ệ") << password;
        }
    }
    void valueTheCodePageLacksIsRefused()
    {
        QFETCH(AccountForm, form);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, message);
        withDialog(form, [&](DialogControls& d) {
            d.fill(name, password);
            d.submitButton->click();
            QVERIFY(d.dialog->isVisible());
            QVERIFY(d.submitButton->isEnabled());
        });
        QCOMPARE(described(fx->boxes.boxes), QStringList{box(facts(form).objectName, message, "warning")});
        QVERIFY(fx->service.requests().isEmpty());
        verifyWindowUnchanged();
    }

    // The login reply is cut by position: points up to the first "|", the
    // Alipay account up to the first "^", the client code after it.
    void loginReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("code");
        QTest::newRow("points, account, code") << QByteArray("35|acct^C77") << true << "acct"
                                               << "35"
                                               << "C77";
        QTest::newRow("only the first bar and caret separate") << QByteArray("35|a|b^c^d") << true << "a|b"
                                                               << "35"
                                                               << "c^d";
        QTest::newRow("bar alone keeps the client code") << QByteArray("|") << true << ""
                                                         << "" << kCode;
        QTest::newRow("no caret: code from the start") << QByteArray("35|acct") << true << ""
                                                       << "35"
                                                       << "35|a";
        QTest::newRow("caret before bar") << QByteArray("3^5|x") << true << ""
                                          << "3^5"
                                          << "5";
        QTest::newRow("empty code keeps the client code") << QByteArray("35|acct^") << true << "acct"
                                                          << "35" << kCode;
        QTest::newRow("empty account") << QByteArray("35|^C") << true << ""
                                       << "35"
                                       << "C";
        QTest::newRow("Chinese account") << QByteArray("12|张三@支付宝^C9") << true << "张三@支付宝"
                                         << "12"
                                         << "C9";
        QTest::newRow("0 is a refusal") << QByteArray("0") << false << kAccount << "" << kCode;
        QTest::newRow("empty reply") << QByteArray() << false << kAccount << "" << kCode;
        QTest::newRow("any text without a bar") << QByteArray("密码错误^x") << false << kAccount << "" << kCode;
        QTest::newRow("not UTF-8 is the empty text") << QByteArray("\xC4\xE3|") << false << kAccount << "" << kCode;
    }
    void loginReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        QFETCH(QString, account);
        QFETCH(QString, points);
        QFETCH(QString, code);
        fx->service.enqueue(FakeService::ok(reply));
        const After after = submit(AccountForm::Login, QStringLiteral("tom"), QStringLiteral("secret"));

        QCOMPARE(fx->service.requests().size(), 1);
        QCOMPARE(targetOf(fx->service.requests()[0]),
                 "/softconn.aspx?action=login&code=" + kCode.toLatin1() + "&username=tom&password=secret");
        if (success) {
            QCOMPARE(described(fx->boxes.boxes), QStringList{box("", "登录成功！", "information")});
            QCOMPARE(ui().alipayEdit->text(), account);
            QCOMPARE(ui().userLabel->text(), QStringLiteral("用户名：tom"));
            QCOMPARE(ui().pointsLabel->text(), QStringLiteral("积分：") + points);
            QCOMPARE(session().clientCode(), code);
            QVERIFY(signedIn(ui()));
            // The account is taken only when Edit2 is left.
            QCOMPARE(session().alipayAccount(), kAccount);
            QVERIFY(!after.open);
            QCOMPARE(after.button, QStringLiteral("请稍候.."));
            QVERIFY(!after.enabled);
        } else {
            QCOMPARE(described(fx->boxes.boxes), QStringList{box("", kLoginRefused, "warning")});
            verifyIdleAndUnchanged(AccountForm::Login, after);
            QCOMPARE(after.name, QStringLiteral("tom"));
            QCOMPARE(after.password, QStringLiteral("secret"));
        }
    }

    void loginBytesOnTheWire()
    {
        fx->service.enqueue(FakeService::ok("35|a^C", /*keepAlive=*/true));
        submit(AccountForm::Login, QStringLiteral("张三 a"), QStringLiteral("pa\\ss"));
        QCOMPARE(fx->service.requests().size(), 1);
        QCOMPARE(fx->service.requests()[0], "GET /softconn.aspx?action=login&code=" + kCode.toLatin1() +
                                                "&username=%E5%BC%A0%E4%B8%89+a&password=pa/ss HTTP/1.1\r\n"
                                                "Content-Type: application/x-www-form-urlencoded\r\n"
                                                "Host: 127.0.0.1:" +
                                                QByteArray::number(fx->service.port()) +
                                                "\r\n"
                                                "Accept: text/html, */*\r\n"
                                                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                                "\r\n");
        // The dialog leaves the connection to the client rule: a reply that
        // allows keep-alive leaves it open.
        QVERIFY(window().channel().hasOpenConnection());
    }

    // "0" alone is a registration's success.
    void registrationReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::newRow("0") << QByteArray("0") << true;
        QTest::newRow("0 and a line break") << QByteArray("0\r\n") << false;
        QTest::newRow("0 after a blank") << QByteArray(" 0") << false;
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("other text") << QByteArray("用户名已存在") << false;
    }
    void registrationReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        fx->service.enqueue(FakeService::ok(reply));
        const After after = submit(AccountForm::Registration, QStringLiteral("bob"), QStringLiteral("pw"));
        QCOMPARE(fx->service.requests().size(), 1);
        if (!success) {
            QCOMPARE(described(fx->boxes.boxes), QStringList{box("", kTaken, "warning")});
            verifyIdleAndUnchanged(AccountForm::Registration, after);
            QCOMPARE(after.name, QStringLiteral("bob"));
            return;
        }
        QCOMPARE(described(fx->boxes.boxes), QStringList{box("", "注册成功！", "information")});
        QCOMPARE(ui().userLabel->text(), QStringLiteral("用户名：bob"));
        QCOMPARE(ui().pointsLabel->text(), QStringLiteral("积分：10"));
        QVERIFY(signedIn(ui()));
        // Nothing else changes: the client code and the Alipay account stay.
        QCOMPARE(session().clientCode(), kCode);
        QCOMPARE(ui().alipayEdit->text(), kAccount);
        QCOMPARE(session().alipayAccount(), kAccount);
        QVERIFY(!after.open);
        QCOMPARE(after.button, QStringLiteral("请稍候.."));
        QVERIFY(!after.enabled);
    }

    // The dialogs leave connecting to the client rule, so a login after a
    // registration whose reply allowed keep-alive goes out on the same
    // connection, unless the service has closed it meanwhile.
    void loginAfterRegistration_data()
    {
        QTest::addColumn<bool>("serviceCloses");
        QTest::addColumn<int>("connections");
        QTest::newRow("kept open") << false << 1;
        QTest::newRow("closed by the service") << true << 2;
    }
    void loginAfterRegistration()
    {
        QFETCH(bool, serviceCloses);
        QFETCH(int, connections);
        fx->service.enqueue(FakeService::ok("0", /*keepAlive=*/true));
        fx->service.enqueue(FakeService::ok("35|acct^C7", /*keepAlive=*/true));
        submit(AccountForm::Registration, QStringLiteral("bob"), QStringLiteral("pw"));
        QVERIFY(window().channel().hasOpenConnection());
        if (serviceCloses) {
            fx->service.closeAll();
            QVERIFY(QTest::qWaitFor([&] { return !window().channel().hasOpenConnection(); }, 5000));
        }
        submit(AccountForm::Login, QStringLiteral("bob"), QStringLiteral("pw"));
        QCOMPARE(fx->service.requests().size(), 2);
        QCOMPARE(fx->service.connections(), connections);
        QCOMPARE(session().clientCode(), QStringLiteral("C7"));
        QCOMPARE(described(fx->boxes.boxes),
                 QStringList({box("", "注册成功！", "information"), box("", "登录成功！", "information")}));
    }
};

QTEST_MAIN(AccountDialogsTest)
#include "tst_accountdialogs.moc"
