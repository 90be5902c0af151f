// The main window's reply parsers and the login's, each behind its handler,
// fed an arbitrary reply text over loopback. The first byte picks the parser;
// the rest is the reply body. A handler may refuse a reply (a message box, or
// an error for the general error report) but never crash, and what it shows
// must come from the reply.
#include "account/login.h"
#include "app/Unit1.h"
#include "app/widgets.h"
#include "platform/error.h"
#include "service/replytext.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstdint>
#include <cstdlib>

namespace {

// Made once and kept for the life of the process: the fuzzer ends it with
// exit(), after which tearing down widgets is not safe.
WindowFixture* fx = nullptr;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Every cell of a list is a piece of the reply, or a flag text.
void checkRows(QTreeWidget* list, const QString& reply)
{
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        for (int c = 0; c < list->columnCount(); ++c) {
            const QString cell = list->topLevelItem(r)->text(c);
            check(reply.contains(cell) || cell == QStringLiteral("已返") || cell == QStringLiteral("否"));
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    fx = new WindowFixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString reply = decodeReplyText(body);
    TForm1& w = *fx->window;
    fx->boxes.boxes.clear();
    fx->service.enqueue(FakeService::ok(body));
    try {
        switch (data[0] % 4) {
            case 0:
                w.bburl->setText(QStringLiteral("http://item.example/item.htm?id=1"));
                w.Button1Click();
                break;
            case 1:
                w.LoadPurchaseList();
                checkRows(w.ListView1, reply);
                break;
            case 2:
                w.ListView2->clear();  // the history is appended to; keep it to this reply
                w.LoadWithdrawalList();
                checkRows(w.ListView2, reply);
                check(reply.endsWith(w.cashable));
                break;
            case 3: {
                const QString before = w.rndcode;
                Tfrmlogin dialog(&w);
                dialog.txtusername->setText(QStringLiteral("user"));
                dialog.txtpassword->setText(QStringLiteral("secret"));
                dialog.Button1Click();
                check(w.rndcode == before || reply.contains(w.rndcode));
                break;
            }
        }
    } catch (const AppError&) {
        // Goes to the general error report: a refusal, not a crash.
    }
    return 0;
}
