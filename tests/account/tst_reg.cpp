// The registration dialog against a scripted service: layout, the trimmed
// checks in their order, "0" as the one success, what a registration writes
// into the main window, failures, a close asked for while it waits, and a
// login after it on the kept connection.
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

// Runs the registration dialog from the main window's link against a fake service and compares
// what the user and the service would see. The usual path is to queue a reply, open the dialog
// through withDialog, fill its edits and click Button1; the click returns once the attempt is
// over. The checks then read the recorded message boxes, the requests the service received and the
// labels and session of the main window. Replies are queued before the click because the request
// goes out during it. Tests that act during the wait hold the reply back and release it from a
// timer.
const QString kFillIn = QStringLiteral("请填写用户名和密码！");
const QString kMismatch = QStringLiteral("两次填写密码不一致！");
const QString kTaken = QStringLiteral("用户名已存在，请换用其它用户名！");

}  // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data fills the rows for the
// slot of the same name, which then runs once per row and reads its columns with QFETCH. The
// helpers above the slots are not tests themselves.
class RegTest final : public DialogTest {
    Q_OBJECT

    // What the dialog looked like right after a click on Button1.
    struct After {
        // The false defaults matter: if the callback that fills this never ran,
        // verifyIdleAndUnchanged would fail on open instead of passing on stale values.
        bool open = false;
        QString button;
        bool enabled = false;
        QString name;
    };

    // Makes one complete attempt through the real link and button, so the dialog's checks, request
    // and message box have all run by the time it returns. Replies, hooks and the service address
    // must therefore be set up before the call.
    After registerAs(const QString& name, const QString& password, const QString& confirmation)
    {
        After after;
        withDialog<RegistrationDialog>(ui().registrationLink, [&](RegistrationControls& d) {
            d.userNameEdit->setText(name);
            d.passwordEdit->setText(password);
            d.confirmationEdit->setText(confirmation);
            d.submitButton->click();
            // Read inside the callback, straight after the click, and copied as plain values so
            // that the tests can compare them after withDialog has returned.
            after = {d.dialog->isVisible(), d.submitButton->text(), d.submitButton->isEnabled(),
                     d.userNameEdit->text()};
        });
        return after;
    }

    // The state expected after a refusal or a failure: the dialog is still open, its button has
    // its normal caption again and can be clicked for another try, and the main window shows no
    // trace of the attempt.
    void verifyIdleAndUnchanged(const After& after)
    {
        QVERIFY(after.open);
        QCOMPARE(after.button, QStringLiteral(" 注 册 "));
        QVERIFY(after.enabled);
        verifyWindowUnchanged();
    }

private slots:
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");  // an empty size: a label, which sizes itself
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        // Labels and buttons carry 0 in this column instead; it is a filler, since the length is
        // compared for line edits only.
        const int none = 32767;  // Qt's "no limit"
        QTest::newRow("Label5") << "Label5" << QRect(13, 11, 0, 0) << "注册后您可以在不同的电脑上登录获取您的返款信息"
                                << 0;
        QTest::newRow("Label1") << "Label1" << QRect(19, 40, 0, 0) << "用 户 名：" << 0;
        QTest::newRow("txtusername") << "txtusername" << QRect(80, 36, 121, 21) << "" << 30;
        QTest::newRow("Label2") << "Label2" << QRect(16, 74, 0, 0) << "密        码：" << 0;
        QTest::newRow("txtpassword") << "txtpassword" << QRect(80, 70, 121, 21) << "" << 30;
        QTest::newRow("Label3") << "Label3" << QRect(16, 108, 0, 0) << "确认密码：" << 0;
        QTest::newRow("txtpassword1") << "txtpassword1" << QRect(80, 101, 121, 21) << "" << none;
        QTest::newRow("Button1") << "Button1" << QRect(50, 138, 75, 25) << " 注 册 " << 0;
        QTest::newRow("Button2") << "Button2" << QRect(173, 138, 75, 25) << " 关 闭 " << 0;
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        // Built directly and never shown: positions, texts and button flags can be read without
        // running the dialog modally.
        RegistrationDialog dialog(session(), window().channel(), &window());
        auto* control = dialog.findChild<QWidget*>(name);
        QVERIFY(control);
        // Positions are relative to the parent widget, so the numbers in the rows only mean
        // something if the control sits directly in the dialog.
        QCOMPARE(control->parentWidget(), &dialog);
        // QRect(13, 11, 0, 0) is empty, so for Label5 only the position (13, 11) is compared; its
        // size depends on the font. QRect(80, 36, 121, 21) is not, so txtusername must match in
        // position and size.
        if (geometry.isEmpty())
            QCOMPARE(control->pos(), geometry.topLeft());
        else
            QCOMPARE(control->geometry(), geometry);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->text(), text);
            // With Qt's automatic format, a text that looks like markup would be rendered as rich
            // text.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            QCOMPARE(button->text(), text);
            // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an
            // edit would then press one of them. The first row of keys() checks the resulting
            // behaviour.
            QVERIFY(!button->autoDefault());
            QVERIFY(!button->isDefault());
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            QCOMPARE(edit->text(), text);
            QCOMPARE(edit->maxLength(), maxLength);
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
        // The style sheet belongs to the application and would carry over into later tests. The
        // guard clears it on every way out, including the early return of a failing check; for the
        // plain row it clears what is already empty.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        // A failing QCOMPARE inside the lambda returns from the lambda only. The flag is set as
        // its last step, so it also shows that the callback ran to its end.
        bool checked = false;
        withDialog<RegistrationDialog>(ui().registrationLink, [&](RegistrationControls& d) {
            QCOMPARE(d.dialog->objectName(), QStringLiteral("frmreg"));
            QCOMPARE(d.dialog->parent(), &window());
            QVERIFY(d.dialog->isModal());
            QCOMPARE(d.dialog->windowTitle(), QStringLiteral("用户注册"));
            QCOMPARE(d.dialog->size(), QSize(303, 175));
            // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
            QCOMPARE(d.dialog->minimumSize(), d.dialog->maximumSize());
            QCOMPARE(tabChain(d.userNameEdit),
                     QStringList({"txtusername", "txtpassword", "txtpassword1", "Button1", "Button2"}));
            QCOMPARE(d.dialog->focusWidget(), d.userNameEdit);
            // Read through the label's own foreground role, and in the skinned row with the
            // application's style sheet in force, so the red has to hold there too.
            QCOMPARE(d.introNote->palette().color(d.introNote->foregroundRole()), QColor(Qt::red));
            for (QLineEdit* edit : {d.passwordEdit, d.confirmationEdit}) {
                QTest::keyClicks(edit, QStringLiteral("pw"));
                // The mask character of a password edit comes from the style, so this checks for
                // asterisks in particular as well as for the typed text being hidden.
                QCOMPARE(edit->displayText(), QStringLiteral("**"));
            }
            checked = true;
        });
        QVERIFY(checked);
    }

    // Checks both links between caption and edit: the buddy, and the accessible name. The captions
    // have blanks between their characters, as in "用 户 名：", while the accessible names must read
    // without them, as "用户名：".
    void editsAreNamedByTheirLabels()
    {
        withDialog<RegistrationDialog>(ui().registrationLink, [&](RegistrationControls& d) {
            QCOMPARE(d.userNameCaption->buddy(), d.userNameEdit);
            QCOMPARE(d.userNameEdit->accessibleName(), QStringLiteral("用户名："));
            QCOMPARE(d.passwordCaption->buddy(), d.passwordEdit);
            QCOMPARE(d.passwordEdit->accessibleName(), QStringLiteral("密码："));
            QCOMPARE(d.confirmationCaption->buddy(), d.confirmationEdit);
            QCOMPARE(d.confirmationEdit->accessibleName(), QStringLiteral("确认密码："));
            d.closeButton->click();
        });
    }

    void eachOpeningIsANewEmptyDialog()
    {
        // A QPointer turns null when its object is deleted, so the check after the first round
        // tells a dialog that was closed and kept from one that was destroyed.
        QPointer<RegistrationDialog> first;
        withDialog<RegistrationDialog>(ui().registrationLink, [&](RegistrationControls& d) {
            first = d.dialog;
            d.userNameEdit->setText(QStringLiteral("bob"));
            d.confirmationEdit->setText(QStringLiteral("pw"));
            d.dialog->close();
        });
        QVERIFY(first && first->isHidden());
        withDialog<RegistrationDialog>(ui().registrationLink, [&](RegistrationControls& d) {
            // Comparing addresses proves a new dialog only because the first one still exists; the
            // address of a deleted one could be used again.
            QVERIFY(d.dialog != first);
            QCOMPARE(d.dialog->objectName(), QStringLiteral("frmreg"));
            QVERIFY(d.userNameEdit->text().isEmpty());
            QVERIFY(d.confirmationEdit->text().isEmpty());
        });
        // The closed dialog remains a child of the main window, which will delete it along with
        // its other children.
        QCOMPARE(first->parent(), &window());
    }

    // Each row gives the control that has the focus, the key, whether a request must result and
    // whether the dialog must still be open afterwards. All edits are validly filled, so a missing
    // request cannot be put down to a refused input.
    void keys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("open");
        QTest::newRow("Enter in an edit is no default button")
            << "txtpassword1" << int(Qt::Key_Return) << false << true;
        QTest::newRow("Escape on Button2 closes") << "Button2" << int(Qt::Key_Escape) << false << false;
        QTest::newRow("Escape in an edit closes") << "txtpassword" << int(Qt::Key_Escape) << false << false;
        QTest::newRow("Enter on Button1 registers") << "Button1" << int(Qt::Key_Return) << true << false;
        QTest::newRow("Space on Button2 closes") << "Button2" << int(Qt::Key_Space) << false << false;
    }
    void keys()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, sent);
        QFETCH(bool, open);
        // Queued for every row, though only Enter on Button1 should use it. A request sent by
        // mistake would be answered normally and then show up in the count.
        fx->service.enqueue(FakeService::ok("0"));
        const std::function<void(RegistrationControls&)> fill = [](RegistrationControls& d) {
            d.userNameEdit->setText(QStringLiteral("bob"));
            d.passwordEdit->setText(QStringLiteral("pw"));
            d.confirmationEdit->setText(QStringLiteral("pw"));
        };
        const bool stillOpen = pressKey(ui().registrationLink, fill, focus, key);
        QCOMPARE(fx->service.requests().size(), sent ? 1 : 0);
        QCOMPARE(stillOpen, open);
    }

    // The checks trim bytes up to the blank at both ends; the request carries
    // the texts as typed, and never the confirmation.
    void checks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("refusal");       // empty: the request goes out
        QTest::addColumn<QByteArray>("sentQuery");  // username and password as sent
        QTest::newRow("empty name") << ""
                                    << "pw"
                                    << "pw" << kFillIn << QByteArray();
        QTest::newRow("blanks-only name") << "   "
                                          << "pw"
                                          << "pw" << kFillIn << QByteArray();
        QTest::newRow("blanks-only password") << "bob"
                                              << "  "
                                              << "  " << kFillIn << QByteArray();
        // Trimmed, the password is empty and so equals the empty confirmation; the refusal must
        // come from the check for missing input, not from the comparison.
        QTest::newRow("control characters trimmed") << "bob"
                                                    << "\t\r\n"
                                                    << "" << kFillIn << QByteArray();
        // Both checks would fail here: the name trims to nothing and "a" differs from "b".
        // Expecting the one box for missing input fixes their order.
        QTest::newRow("name is checked before the match") << " "
                                                          << "a"
                                                          << "b" << kFillIn << QByteArray();
        // An empty confirmation counts as a mismatch, not as missing input: only the name and the
        // password have to be filled in.
        QTest::newRow("empty confirmation") << "bob"
                                            << "pw"
                                            << "" << kMismatch << QByteArray();
        QTest::newRow("case differs") << "bob"
                                      << "Pw"
                                      << "pw" << kMismatch << QByteArray();
        // U+3000 counts as a space in Unicode, so QString::trimmed() would strip it and let the
        // two match. The rule covers low bytes only.
        QTest::newRow("full-width blank is not trimmed") << "bob"
                                                         << "pw\u3000"
                                                         << "pw" << kMismatch << QByteArray();
        // Both sides trim to "pw" and match, yet the password goes out as typed: "pw " becomes
        // pw%20.
        QTest::newRow("trailing against leading blank") << "bob"
                                                        << "pw "
                                                        << " pw"
                                                        << "" << QByteArray("username=bob&password=pw%20");
        QTest::newRow("tab against no tab") << "bob"
                                            << "\tpw"
                                            << "pw"
                                            << "" << QByteArray("username=bob&password=%09pw");
        // The two values are encoded differently: a blank in the name is sent as "+", one in the
        // password as "%20".
        QTest::newRow("leading blank in the name") << " bob"
                                                   << "pw"
                                                   << "pw"
                                                   << "" << QByteArray("username=+bob&password=pw");
        // The name does not trim to nothing, so it is accepted, and it is sent as the three UTF-8
        // bytes of U+3000, E3 80 80.
        QTest::newRow("full-width blank is a name") << "\u3000"
                                                    << "pw"
                                                    << "pw"
                                                    << "" << QByteArray("username=%E3%80%80&password=pw");
    }
    void checks()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, refusal);
        QFETCH(QByteArray, sentQuery);
        // Also queued for the rows that expect a refusal, where it must remain unused.
        fx->service.enqueue(FakeService::ok("0"));
        const After after = registerAs(name, password, confirmation);
        if (!refusal.isEmpty()) {
            QCOMPARE(described(fx->boxes.boxes), QStringList{box("frmreg", refusal, "warning")});
            QVERIFY(fx->service.requests().isEmpty());
            verifyIdleAndUnchanged(after);
            return;
        }
        QCOMPARE(fx->service.requests().size(), 1);
        // Compares the whole target, which fixes the order of the parameters and also shows that
        // the confirmation is not among them.
        QCOMPARE(targetOf(fx->service.requests()[0]),
                 "/softconn.aspx?action=reg&code=" + kCode.toLatin1() + "&" + sentQuery);
        // The label takes the name untrimmed as well: " bob" is shown with its leading blank.
        QCOMPARE(ui().userLabel->text(), QStringLiteral("用户名：") + name);
    }

    // Success is an exact match with the single byte "0". A line break after it or a blank before
    // it already makes the reply a refusal, as does an empty body.
    void replies_data()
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
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        fx->service.enqueue(FakeService::ok(reply));
        const After after = registerAs(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("pw"));
        QCOMPARE(fx->service.requests().size(), 1);
        if (!success) {
            // The message is the same for every reply but "0"; the service's own text is not
            // shown. The first argument is empty for boxes that answer a reply, whereas refusals
            // before sending and network failures have "frmreg" there.
            QCOMPARE(described(fx->boxes.boxes), QStringList{box("", kTaken, "warning")});
            verifyIdleAndUnchanged(after);
            QCOMPARE(after.name, QStringLiteral("bob"));
            return;
        }
        QCOMPARE(described(fx->boxes.boxes), QStringList{box("", "注册成功！", "information")});
        QCOMPARE(ui().userLabel->text(), QStringLiteral("用户名：bob"));
        // The reply "0" carries no number of points, so the 10 shown here does not come from the
        // service.
        QCOMPARE(ui().pointsLabel->text(), QStringLiteral("积分：10"));
        QVERIFY(signedIn(ui()));
        // Nothing else changes: the client code and the Alipay account stay.
        QCOMPARE(session().clientCode(), kCode);
        QCOMPARE(ui().alipayEdit->text(), kAccount);
        QCOMPARE(session().alipayAccount(), kAccount);
        // A successful dialog closes without being reset: the button keeps its waiting caption and
        // stays disabled. Only the failing paths restore it, as verifyIdleAndUnchanged requires.
        QVERIFY(!after.open);
        QCOMPARE(after.button, QStringLiteral("请稍候.."));
        QVERIFY(!after.enabled);
    }

    void networkFailure()
    {
        // Points the client at a local port that refuses connections, so the attempt fails while
        // connecting and no reply has to be queued. It must be set before the dialog sends its
        // request.
        qputenv("QUORRIN_SERVICE_ROOT", QByteArray("http://127.0.0.1:") + QByteArray::number(refusingPort()));
        const After after = registerAs(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("pw"));
        QCOMPARE(described(fx->boxes.boxes), QStringList{box("frmreg", texts::kNetworkFailure, "warning")});
        verifyIdleAndUnchanged(after);
        // The typed name is kept, so the user can try again without filling it in anew.
        QCOMPARE(after.name, QStringLiteral("bob"));
    }

    void closeDuringRequest_data()
    {
        QTest::addColumn<bool>("closeBox");  // else Button2
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::newRow("Button2, success") << false << QByteArray("0") << true;
        QTest::newRow("close box, refusal") << true << QByteArray("1") << false;
    }
    // A close requested during the wait must be put off, not lost and not carried out at once: the
    // dialog stays visible until the reply has been dealt with and its box shown, and then goes
    // away.
    void closeDuringRequest()
    {
        QFETCH(bool, closeBox);
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        FakeService::Reply held = FakeService::ok(reply);
        // A held reply is not sent until release() is called, which leaves the dialog waiting
        // while the test acts on it.
        held.hold = true;
        fx->service.enqueue(held);
        bool openAfterAsking = false;
        bool openWhileBoxShows = false;
        QPointer<RegistrationDialog> waiting;
        fx->service.onRequest = [&](const QByteArray&) {
            // The zero timer lets the service finish taking the request first. Its callback then
            // runs from the event loop that turns while the dialog waits inside the click.
            QTimer::singleShot(0, this, [&] {
                const RegistrationControls d = modalDialog<RegistrationDialog>();
                waiting = d.dialog;
                if (closeBox)
                    d.dialog->close();
                else
                    d.closeButton->click();
                // Has to be read before release(), while the request is certainly still pending.
                openAfterAsking = d.dialog->isVisible();
                fx->service.release();
            });
        };
        // Runs as a message box comes up and records whether the dialog is still behind it. The
        // test on waiting covers a dialog that is already gone or was never found.
        fx->boxes.onShow = [&](const ShownBox&) { openWhileBoxShows = waiting && waiting->isVisible(); };

        const After after = registerAs(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("pw"));
        QVERIFY(openAfterAsking);
        QVERIFY(openWhileBoxShows);
        QCOMPARE(described(fx->boxes.boxes),
                 QStringList{success ? box("", "注册成功！", "information") : box("", kTaken, "warning")});
        // Holds for the refusal too. Without the close request a refused dialog stays open, as in
        // replies(), so here it is the postponed request that closes it.
        QVERIFY(!after.open);
        QCOMPARE(signedIn(ui()), success);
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
    // Counts connections as well as requests: two requests over one connection prove that it was
    // reused, and two connections that a new one was opened after the service closed the first.
    void loginAfterRegistration()
    {
        QFETCH(bool, serviceCloses);
        QFETCH(int, connections);
        // Both replies must be queued up front and in this order, as the registration takes the
        // first and the login the second.
        fx->service.enqueue(FakeService::ok("0", /*keepAlive=*/true));
        fx->service.enqueue(FakeService::ok("35|acct^C7", /*keepAlive=*/true));
        registerAs(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("pw"));
        QVERIFY(window().channel().hasOpenConnection());
        if (serviceCloses) {
            fx->service.closeAll();
            // The client learns of the close only when its event loop runs. Waiting for that
            // ensures the login starts with the connection known to be closed; otherwise the row
            // could depend on timing.
            QVERIFY(QTest::qWaitFor([&] { return !window().channel().hasOpenConnection(); }, 5000));
        }
        withDialog<LoginDialog>(ui().loginLink, [&](LoginControls& d) {
            d.userNameEdit->setText(QStringLiteral("bob"));
            d.passwordEdit->setText(QStringLiteral("pw"));
            d.submitButton->click();
        });
        QCOMPARE(fx->service.requests().size(), 2);
        QCOMPARE(fx->service.connections(), connections);
        // The part of the login reply after "^" has become the client code, which shows that the
        // second reply was read by the login and not mixed up with the first.
        QCOMPARE(session().clientCode(), QStringLiteral("C7"));
        QCOMPARE(described(fx->boxes.boxes),
                 QStringList({box("", "注册成功！", "information"), box("", "登录成功！", "information")}));
    }

    // The user name shown after success is the edit's text once the reply
    // has come, not the one sent, when it was changed during the wait.
    void userNameAsTheEditReadsAfterTheReply()
    {
        FakeService::Reply held = FakeService::ok("0");
        held.hold = true;
        fx->service.enqueue(held);
        fx->service.onRequest = [&](const QByteArray&) {
            QTimer::singleShot(0, this, [&] {
                // The dialog is looked up anew because this runs from the timer, outside the
                // callback that was given its controls.
                modalDialog<RegistrationDialog>().userNameEdit->setText(QStringLiteral("jerry"));
                fx->service.release();
            });
        };
        const QString password = QStringLiteral("secret");
        withDialog<RegistrationDialog>(ui().registrationLink, [&](RegistrationControls& d) {
            d.userNameEdit->setText(QStringLiteral("tom"));
            d.passwordEdit->setText(password);
            d.confirmationEdit->setText(password);
            d.submitButton->click();
        });
        QVERIFY(targetOf(fx->service.requests()[0]).contains("&username=tom&"));
        QCOMPARE(described(fx->boxes.boxes), QStringList{box("", "注册成功！", "information")});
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
        withDialog<RegistrationDialog>(ui().registrationLink, [&](RegistrationControls& d) {
            d.userNameEdit->setText(name);
            d.passwordEdit->setText(password);
            // The confirmation repeats the password, so the comparison passes and only the check
            // for the code page can refuse the input.
            d.confirmationEdit->setText(password);
            d.submitButton->click();
            QVERIFY(d.dialog->isVisible());
            // Checked inside the callback, while the dialog is still at hand: after the refusal it
            // must be ready for a corrected entry.
            QVERIFY(d.submitButton->isEnabled());
        });
        QCOMPARE(described(fx->boxes.boxes), QStringList{box("frmreg", message, "warning")});
        QVERIFY(fx->service.requests().isEmpty());
        verifyWindowUnchanged();
    }
};

// Supplies main() with an application object and runs the class. The moc output is included below
// because a class with Q_OBJECT defined in a .cpp file needs its generated code compiled in the
// same unit.
QTEST_MAIN(RegTest)
#include "tst_reg.moc"
