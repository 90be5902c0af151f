// The login dialog against a scripted service: layout, the input check, the
// reply cut by position, what a login writes into the main window, failures,
// a close asked for while the login waits, and the bytes on the wire.
#include "account/logindialog.h"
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

// Apart from controls(), which builds the dialog without showing it, the tests open the login
// dialog from the main window's link and act on it while it is modal. They then compare the
// recorded message boxes, the requests the fake service received, the main window with its
// session, and the dialog's controls. The base's init() and cleanup() run around each data row, so
// queued replies and a changed client code do not carry over. A reply has to be queued before
// Button1 is clicked, because the click returns only when the login step is over.
class LoginTest final : public DialogTest {
    Q_OBJECT

    // What the dialog looked like right after a click on Button1.
    struct After {
        // logIn() fills these fields by position, so their order has to match its braces: name and
        // password swapped would still compile. The defaults remain when the callback meets
        // another window, and they read like a closed dialog.
        bool open = false;
        QString button;
        bool enabled = false;
        QString name;
        QString password;
    };

    // Runs one whole login and hands back the dialog's state. The state is copied inside the
    // callback because withDialog closes a dialog that is still open as soon as the callback
    // returns, and a later look would find it closed in every case.
    After logIn(const QString& name, const QString& password)
    {
        After after;
        withDialog<LoginDialog>(ui().loginLink, [&](LoginControls& d) {
            d.userNameEdit->setText(name);
            d.passwordEdit->setText(password);
            // click() runs the login step to its end, including the wait for the reply and the
            // outcome box, so the next statement already sees the final state.
            d.submitButton->click();
            after = {d.dialog->isVisible(), d.submitButton->text(), d.submitButton->isEnabled(), d.userNameEdit->text(),
                     d.passwordEdit->text()};
        });
        return after;
    }

private slots:
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");  // an empty size: a label, which sizes itself
        QTest::addColumn<QString>("text");
        QTest::newRow("Label5") << "Label5" << QRect(13, 11, 0, 0) << "登录后您可以在不同的电脑上获取您的返款信息";
        QTest::newRow("Label3") << "Label3" << QRect(14, 31, 0, 0) << "只需在新电脑上登录一次，系统会自动记录您的购买";
        QTest::newRow("Label1") << "Label1" << QRect(26, 57, 0, 0) << "用户名：";
        QTest::newRow("txtusername") << "txtusername" << QRect(84, 54, 121, 21) << "";
        QTest::newRow("Label2") << "Label2" << QRect(27, 101, 0, 0) << "密    码：";
        QTest::newRow("txtpassword") << "txtpassword" << QRect(84, 96, 121, 21) << "";
        QTest::newRow("Button1") << "Button1" << QRect(54, 130, 75, 25) << " 登 录 ";
        QTest::newRow("Button2") << "Button2" << QRect(177, 130, 75, 25) << " 关 闭 ";
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        // Built directly and never shown, so the checks below see the layout as the constructor
        // leaves it, before any opening could move the focus or resize a control.
        LoginDialog dialog(session(), window().channel(), &window());
        auto* control = dialog.findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget(), &dialog);
        // QRect::isEmpty() holds when the width or the height is 0. A label row such as QRect(13,
        // 11, 0, 0) therefore compares only the position 13, 11, since a label's size follows the
        // font; edits and buttons compare the full rectangle.
        if (geometry.isEmpty())
            QCOMPARE(control->pos(), geometry.topLeft());
        else
            QCOMPARE(control->geometry(), geometry);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->text(), text);
            // With QLabel's automatic format, a text that looks like markup would be rendered as
            // such; plain text shows it letter by letter.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            QCOMPARE(button->text(), text);
            // A push button in a QDialog is auto-default unless told otherwise, and Enter in an
            // edit would then press it. Both properties have to be off for the first row of
            // keys_data() to hold.
            QVERIFY(!button->autoDefault());
            QVERIFY(!button->isDefault());
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            QCOMPARE(edit->text(), text);
            QCOMPARE(edit->maxLength(), 30);
        }
    }

    void dialogAsAWhole_data()
    {
        QTest::addColumn<bool>("skinned");
        QTest::newRow("plain") << false;
        QTest::newRow("skinned") << true;
    }
    void dialogAsAWhole()
    {
        QFETCH(bool, skinned);
        if (skinned)
            applySkin(*qApp);
        // The style sheet belongs to the application, not to this test's window, so it would
        // outlive the fixture and colour the tests that follow. The guard also clears it when a
        // failing check returns early.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        // Set on the last line of the callback. Without it the test would pass if the callback
        // never ran, as none of the checks inside would have been reached.
        bool checked = false;
        withDialog<LoginDialog>(ui().loginLink, [&](LoginControls& d) {
            QCOMPARE(d.dialog->objectName(), QStringLiteral("frmlogin"));
            QCOMPARE(d.dialog->parent(), &window());
            QVERIFY(d.dialog->isModal());
            QCOMPARE(d.dialog->windowTitle(), QStringLiteral("用户登录"));
            QCOMPARE(d.dialog->size(), QSize(304, 168));
            // Equal minimum and maximum sizes mean that the user can't resize the dialog.
            QCOMPARE(d.dialog->minimumSize(), d.dialog->maximumSize());
            // The chain is followed from the user name edit until it comes round again, so the
            // list also shows that no further control takes the Tab focus.
            QCOMPARE(tabChain(d.userNameEdit), QStringList({"txtusername", "txtpassword", "Button1", "Button2"}));
            QCOMPARE(d.dialog->focusWidget(), d.userNameEdit);
            // Read from the palette in both rows, since an application style sheet can override a
            // colour set on a label.
            for (QLabel* note : {d.introNote, d.secondNote})
                QCOMPARE(note->palette().color(note->foregroundRole()), QColor(Qt::red));
            // Typed key by key, as a user would: of 31 letters the last is dropped at the limit of
            // 30.
            QTest::keyClicks(d.userNameEdit, QString(31, u'u'));
            QCOMPARE(d.userNameEdit->text(), QString(30, u'u'));
            QTest::keyClicks(d.passwordEdit, QStringLiteral("pw"));
            // QLineEdit takes its mask character from the style, so the asterisk has to hold with
            // the skin as well as without it.
            QCOMPARE(d.passwordEdit->displayText(), QStringLiteral("**"));
            checked = true;
        });
        QVERIFY(checked);
    }

    void editsAreNamedByTheirLabels()
    {
        withDialog<LoginDialog>(ui().loginLink, [&](LoginControls& d) {
            QCOMPARE(d.userNameCaption->buddy(), d.userNameEdit);
            QCOMPARE(d.userNameEdit->accessibleName(), QStringLiteral("用户名："));
            QCOMPARE(d.passwordCaption->buddy(), d.passwordEdit);
            // The caption on screen is padded with blanks between its two characters; the
            // accessible name leaves them out, so it differs from the label's text on purpose.
            QCOMPARE(d.passwordEdit->accessibleName(), QStringLiteral("密码："));
            d.closeButton->click();
        });
    }

    void eachOpeningIsANewEmptyDialog()
    {
        QPointer<LoginDialog> first;
        withDialog<LoginDialog>(ui().loginLink, [&](LoginControls& d) {
            first = d.dialog;
            d.userNameEdit->setText(QStringLiteral("tom"));
            d.closeButton->click();
        });
        // A QPointer turns null when its object is deleted, so this shows that the closed dialog
        // is hidden but still exists.
        QVERIFY(first && first->isHidden());
        withDialog<LoginDialog>(ui().loginLink, [&](LoginControls& d) {
            // As the first dialog is still alive, its address can't have been reused, and a
            // different pointer proves a different object.
            QVERIFY(d.dialog != first);
            QCOMPARE(d.dialog->objectName(), QStringLiteral("frmlogin"));
            QVERIFY(d.userNameEdit->text().isEmpty());
            QCOMPARE(d.submitButton->text(), QStringLiteral(" 登 录 "));
            QVERIFY(d.submitButton->isEnabled());
        });
        // Closed dialogs stay with the main window until it goes.
        QCOMPARE(first->parent(), &window());
        QVERIFY(fx->boxes.boxes.isEmpty());
    }

    void keys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("open");
        // In these rows "sent" tells whether a request went out and "open" whether the dialog
        // survived the key. Key_Return is the main Enter key and Key_Enter the one on the keypad.
        // Enter on Button1 ends with the dialog closed because the queued reply is a successful
        // login.
        QTest::newRow("Enter in an edit is no default button") << "txtpassword" << int(Qt::Key_Return) << false << true;
        QTest::newRow("Escape in an edit closes") << "txtusername" << int(Qt::Key_Escape) << false << false;
        QTest::newRow("Escape on Button1 closes") << "Button1" << int(Qt::Key_Escape) << false << false;
        QTest::newRow("Enter on Button1 logs in") << "Button1" << int(Qt::Key_Return) << true << false;
        QTest::newRow("Enter on Button2 closes") << "Button2" << int(Qt::Key_Enter) << false << false;
    }
    void keys()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, sent);
        QFETCH(bool, open);
        fx->service.enqueue(FakeService::ok("35|a^C"));
        // The type is spelled out because pressKey() deduces its dialog type from this argument,
        // which it can't do from a bare lambda. Both edits are filled in so that a row without a
        // request can't owe that to the check for empty input.
        const std::function<void(LoginControls&)> fill = [](LoginControls& d) {
            d.userNameEdit->setText(QStringLiteral("tom"));
            d.passwordEdit->setText(QStringLiteral("pw"));
        };
        const bool stillOpen = pressKey(ui().loginLink, fill, focus, key);
        QCOMPARE(fx->service.requests().size(), sent ? 1 : 0);
        QCOMPARE(stillOpen, open);
    }

    void inputCheck_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        // The column needs explicit QByteArray values: Qt Test stores a plain string literal as a
        // QString, which would not match the column's type.
        QTest::addColumn<QByteArray>("sentQuery");  // empty: nothing is sent
        QTest::newRow("no user name") << ""
                                      << "pw" << QByteArray();
        QTest::newRow("no password") << "tom"
                                     << "" << QByteArray();
        QTest::newRow("neither") << ""
                                 << "" << QByteArray();
        // The two values are encoded differently: a blank in the user name becomes "+", one in the
        // password "%20". Three blanks and one blank thus give "+++" and "%20".
        QTest::newRow("blanks count as filled in") << "   "
                                                   << " " << QByteArray("&username=+++&password=%20");
    }
    void inputCheck()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QByteArray, sentQuery);
        // Queued for the refused rows too, so a request sent by mistake would log in and show up
        // in every check below.
        fx->service.enqueue(FakeService::ok("35|a^C"));
        const After after = logIn(name, password);
        if (sentQuery.isEmpty()) {
            QCOMPARE(described(fx->boxes.boxes), QStringList{box("frmlogin", "请填写用户名和密码！", "warning")});
            QVERIFY(fx->service.requests().isEmpty());
            QVERIFY(after.open);
            QCOMPARE(after.button, QStringLiteral(" 登 录 "));
            QVERIFY(after.enabled);
            verifyWindowUnchanged();
        } else {
            QCOMPARE(fx->service.requests().size(), 1);
            QVERIFY(targetOf(fx->service.requests()[0]).endsWith(sentQuery));
            // The label repeats the name with its blanks, so nothing is trimmed on the way.
            QCOMPARE(ui().userLabel->text(), QStringLiteral("用户名：") + name);
        }
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("code");
        // The expected codes fit one rule: start after the first caret, or at the beginning
        // without one, and take at most as many characters as follow the first bar. Here 8
        // characters follow the bar, but only "C77" is left after the caret. The account is what
        // lies between bar and caret.
        QTest::newRow("points, account, code") << QByteArray("35|acct^C77") << true << "acct"
                                               << "35"
                                               << "C77";
        QTest::newRow("only the first bar and caret separate") << QByteArray("35|a|b^c^d") << true << "a|b"
                                                               << "35"
                                                               << "c^d";
        QTest::newRow("bar alone keeps the client code") << QByteArray("|") << true << ""
                                                         << "" << kCode;
        // Four characters follow the bar, and without a caret the count starts at the first
        // character: "35|a". The account stays empty because nothing marks its end.
        QTest::newRow("no caret: code from the start") << QByteArray("35|acct") << true << ""
                                                       << "35"
                                                       << "35|a";
        // One character follows the bar, so one is taken after the caret: "5". The points still
        // run up to the bar and include the caret.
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
        // The bar alone decides between success and refusal; a caret without it changes nothing,
        // while the single "|" above counts as a login.
        QTest::newRow("any text without a bar") << QByteArray("密码错误^x") << false << kAccount << "" << kCode;
        // The bytes do contain a bar, but they are not valid UTF-8 and the reply is treated as
        // empty, hence as a refusal.
        QTest::newRow("not UTF-8 is the empty text") << QByteArray("\xC4\xE3|") << false << kAccount << "" << kCode;
    }
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        QFETCH(QString, account);
        QFETCH(QString, points);
        QFETCH(QString, code);
        fx->service.enqueue(FakeService::ok(reply));
        const After after = logIn(QStringLiteral("tom"), QStringLiteral("secret"));

        QCOMPARE(fx->service.requests().size(), 1);
        // The request carries the code held before the login; a code in the reply replaces it only
        // afterwards.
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
            // After a success the dialog closes with its button still in the waiting state. Nobody
            // meets it again, as the next opening makes a new dialog. A refusal, below, restores
            // the button and keeps both entries for another try.
            QVERIFY(!after.open);
            QCOMPARE(after.button, QStringLiteral("请稍候.."));
            QVERIFY(!after.enabled);
        } else {
            QCOMPARE(described(fx->boxes.boxes), QStringList{box("", "用户名或密码错误！", "warning")});
            verifyWindowUnchanged();
            QVERIFY(after.open);
            QCOMPARE(after.button, QStringLiteral(" 登 录 "));
            QVERIFY(after.enabled);
            QCOMPARE(after.name, QStringLiteral("tom"));
            QCOMPARE(after.password, QStringLiteral("secret"));
        }
    }

    void networkFailure_data()
    {
        QTest::addColumn<QByteArray>("reply");  // empty: the connection is refused
        QTest::newRow("refused") << QByteArray();
        // The body "1|2" would be a successful login by itself, so this row shows that the status
        // is judged before the text.
        QTest::newRow("status 500") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\n1|2");
    }
    void networkFailure()
    {
        QFETCH(QByteArray, reply);
        // The window exists since init(), so the refused row depends on the service root being
        // looked up no earlier than the login itself.
        if (reply.isEmpty())
            qputenv("QUORRIN_SERVICE_ROOT", QByteArray("http://127.0.0.1:") + QByteArray::number(refusingPort()));
        else
            fx->service.enqueue(FakeService::raw(reply));
        const After after = logIn(QStringLiteral("tom"), QStringLiteral("secret"));
        QCOMPARE(described(fx->boxes.boxes), QStringList{box("frmlogin", texts::kNetworkFailure, "warning")});
        verifyWindowUnchanged();
        QVERIFY(after.open);
        QCOMPARE(after.button, QStringLiteral(" 登 录 "));
        QVERIFY(after.enabled);
        QCOMPARE(after.name, QStringLiteral("tom"));
    }

    void bytesOnTheWire()
    {
        fx->service.enqueue(FakeService::ok("35|a^C", /*keepAlive=*/true));
        logIn(QStringLiteral("张三 a"), QStringLiteral("pa\\ss"));
        QCOMPARE(fx->service.requests().size(), 1);
        // The request is compared byte for byte, so the order of the headers counts too. The two
        // Chinese characters go out as their UTF-8 bytes, the blank as "+", and the backslash in
        // the password as "/". The port is inserted because it belongs to the running fake
        // service.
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

    // A close asked for while the reply is held back waits for the login step
    // to finish: the outcome message and the main window's update still come.
    void closeDuringRequest_data()
    {
        QTest::addColumn<bool>("closeBox");  // else Button2
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        // The row holds the ready-made reply's bytes, its first chunk, so that successes, refusals
        // and the bare 404 below share one column; the test wraps them into a held reply.
        QTest::newRow("Button2, success")
            << false << FakeService::ok("35|acct^C7").chunks[0] << box("", "登录成功！", "information");
        QTest::newRow("close box, success")
            << true << FakeService::ok("35|acct^C7").chunks[0] << box("", "登录成功！", "information");
        QTest::newRow("Button2, refusal")
            << false << FakeService::ok("0").chunks[0] << box("", "用户名或密码错误！", "warning");
        QTest::newRow("close box, failure") << true << QByteArray("HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n")
                                            << box("frmlogin", texts::kNetworkFailure, "warning");
    }
    void closeDuringRequest()
    {
        QFETCH(bool, closeBox);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        FakeService::Reply held = FakeService::raw(reply);
        // A held reply stays back until release(), which gives the test a fixed moment at which
        // the login is certainly waiting.
        held.hold = true;
        fx->service.enqueue(held);

        bool busyWhenAsked = false;
        bool openAfterAsking = false;
        bool openWhileBoxShows = false;
        QPointer<LoginDialog> waiting;
        fx->service.onRequest = [&](const QByteArray&) {
            // The timer moves the close out of the service's own callback and into the event loop
            // that runs while the login waits. The results go into variables and are checked after
            // logIn(): a failing QVERIFY here would leave only the lambda, and release() would be
            // skipped.
            QTimer::singleShot(0, this, [&] {
                const LoginControls d = modalDialog<LoginDialog>();
                waiting = d.dialog;
                busyWhenAsked = d.submitButton->text() == QStringLiteral("请稍候..") && !d.submitButton->isEnabled();
                if (closeBox)
                    d.dialog->close();
                else
                    d.closeButton->click();
                // Read before the release, so it shows that asking for the close did not take the
                // dialog away while the reply was outstanding.
                openAfterAsking = d.dialog->isVisible();
                fx->service.release();
            });
        };
        // Notes whether the dialog is still up at the moment the outcome box appears, which places
        // the delayed close after the message.
        fx->boxes.onShow = [&](const ShownBox&) { openWhileBoxShows = waiting && waiting->isVisible(); };

        const After after = logIn(QStringLiteral("tom"), QStringLiteral("secret"));
        QVERIFY(busyWhenAsked);
        QVERIFY(openAfterAsking);
        QVERIFY(openWhileBoxShows);
        QCOMPARE(described(fx->boxes.boxes), QStringList{shown});
        // This holds for the refusal and the failure as well, which otherwise leave the dialog
        // open: the close asked for during the wait is carried out at the end.
        QVERIFY(!after.open);
        // Taken from the expected box, since the refusal and failure texts do not contain these
        // words; it selects the new or the old values for the checks below.
        const bool success = shown.contains(QStringLiteral("登录成功"));
        QCOMPARE(signedIn(ui()), success);
        QCOMPARE(session().clientCode(), success ? QStringLiteral("C7") : kCode);
        QCOMPARE(ui().alipayEdit->text(), success ? QStringLiteral("acct") : kAccount);
    }

    // The user name shown after success is the edit's text once the reply
    // has come, not the one sent, when it was changed during the wait.
    void userNameAsTheEditReadsAfterTheReply()
    {
        FakeService::Reply held = FakeService::ok("35|acct^C7");
        held.hold = true;
        fx->service.enqueue(held);
        fx->service.onRequest = [&](const QByteArray&) {
            QTimer::singleShot(0, this, [&] {
                // Changes the name after the request has left and before the reply is let through,
                // so the sent and the shown name can be told apart.
                modalDialog<LoginDialog>().userNameEdit->setText(QStringLiteral("jerry"));
                fx->service.release();
            });
        };
        const QString password = QStringLiteral("secret");
        withDialog<LoginDialog>(ui().loginLink, [&](LoginControls& d) {
            d.userNameEdit->setText(QStringLiteral("tom"));
            d.passwordEdit->setText(password);
            d.submitButton->click();
        });
        // The request still has "tom", which was read at the click; only the label further down
        // shows "jerry".
        QVERIFY(targetOf(fx->service.requests()[0]).contains("&username=tom&"));
        QCOMPARE(described(fx->boxes.boxes), QStringList{box("", "登录成功！", "information")});
        QCOMPARE(ui().userLabel->text(), QStringLiteral("用户名：jerry"));
    }

    // A user name or a password with characters the code page lacks would
    // reach the service with "?" in their place (the user name before its
    // encoding): refused, each named, nothing sent. The user name first.
    void valueTheCodePageLacksIsRefused_data() { codePageRefusalRows(); }
    void valueTheCodePageLacksIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, message);
        withDialog<LoginDialog>(ui().loginLink, [&](LoginControls& d) {
            d.userNameEdit->setText(name);
            d.passwordEdit->setText(password);
            d.submitButton->click();
            // Checked inside the callback, because withDialog closes the dialog right after it. A
            // failure here leaves only the lambda but still marks the test as failed.
            QVERIFY(d.dialog->isVisible());
            QVERIFY(d.submitButton->isEnabled());
        });
        QCOMPARE(described(fx->boxes.boxes), QStringList{box("frmlogin", message, "warning")});
        QVERIFY(fx->service.requests().isEmpty());
        verifyWindowUnchanged();
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots. The moc
// file has to be included because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(LoginTest)
#include "tst_login.moc"
