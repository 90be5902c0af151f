#include "app/Unit1.h"

#include "app/widgets.h"
#include "features/records.h"
#include "platform/error.h"
#include "platform/messageboxes.h"
#include "service/address.h"
#include "service/servicechannel.h"
#include "service/splitstring.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>

#include <limits>
#include <optional>

// Page 2: the purchased rebate items, page by page.

namespace {

using records::field;
using records::flagText;

// The service pages its list 20 records at a time.
constexpr qint32 kPageSize = 20;

// The record count as text-to-integer reads it: blanks before it, then an
// optional sign, then decimal digits, or hexadecimal digits after "$", "x"
// or "0x"; nothing may follow, and the value must fit in 32 signed bits.
std::optional<qint32> toInteger(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == n)
        return std::nullopt;
    // The largest magnitude allowed: a negative value may reach 2^31.
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<qint32>(negative ? -value : value);
}

}  // namespace

void TForm1::LoadPurchaseList()
{
    Panel1->show();
    ListView1->clear();

    const QPointer<TForm1> alive(this);
    // The address is built once the connection is open, so a page change
    // made during the connect wait is the page that is asked for.
    const std::optional<QString> reply = IdHTTP1->request(
        [this] {
            return serviceAddress(QStringLiteral("getlist"), {{"code", rndcode}, {"page", QString::number(curpage)}});
        },
        ConnectionForm::OwnConnection);
    if (!alive)
        return;  // the window went away during the wait
    if (!reply) {
        showNetworkFailure(this);
        Panel1->hide();
        return;
    }

    const QStringList pieces = SplitString(*reply, u'|');
    {
        // The rows go into the list in one step, far faster than one by one
        // for a long list; a short record still leaves the rows made so far
        // in it, its own included.
        QList<QTreeWidgetItem*> rows;
        const auto addRows = qScopeGuard([&] { ListView1->addTopLevelItems(rows); });
        for (qsizetype r = 0; r + 1 < pieces.size(); ++r) {
            const QStringList fields = SplitString(pieces[r], u',');
            // Every record is read, so a short one is reported wherever it
            // stands; only the first kMaxListRows are shown.
            QTreeWidgetItem scratch;
            QTreeWidgetItem* row = rows.size() < kMaxListRows ? new QTreeWidgetItem : &scratch;
            if (row != &scratch)
                rows.append(row);
            row->setText(0, fields[0]);
            row->setText(1, field(fields, 1));
            row->setText(2, field(fields, 2));
            row->setText(3, flagText(field(fields, 3)));
        }
    }
    Panel1->hide();
    listloaded = true;

    const QString& count = pieces.last();
    const std::optional<qint32> number = toInteger(count);
    if (!number)
        throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(count));
    reccount = *number;
    pagetotal = reccount <= kPageSize ? 1 : reccount / kPageSize + (reccount % kPageSize != 0 ? 1 : 0);
    setCaption(lblpageinfo, QStringLiteral("共%1条记录，第%2页，共%3页").arg(reccount).arg(curpage).arg(pagetotal));

    bool prev = true;
    bool next = true;
    if (pagetotal == 1)
        prev = next = false;
    else if (curpage == 1)
        prev = false;
    else if (curpage == pagetotal)
        next = false;
    btnprev->setEnabled(prev);
    btnnext->setEnabled(next);
}

void TForm1::btnprevClick()
{
    curpage -= 1;
    LoadPurchaseList();
}

void TForm1::btnnextClick()
{
    curpage += 1;
    LoadPurchaseList();
}

void TForm1::btnrefreshClick()
{
    curpage = 1;
    LoadPurchaseList();
}
