#pragma once

#include "journal/journalentry.h"

#include <QDateTime>
#include <QString>

namespace quorrin {

// The entry numbered `n` as journalwriter writes it, so that the test can
// tell a whole entry from a torn one. Lengths vary with n, up to two pages
// of the database, so that kills land in writes of every size.
inline JournalEntry writerEntry(long long n)
{
    const QString number = QString::number(n);
    const QString padding(static_cast<qsizetype>((n * 7919) % 2000), u'货');
    JournalEntry e;
    e.time = QDateTime::fromSecsSinceEpoch(1'780'000'000 + n * 60);
    e.itemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=%1").arg(n);
    e.name = QStringLiteral("宝贝 %1, \"引号\"\n%2").arg(number, padding);
    e.price = QStringLiteral("%1.50元").arg(n % 1000);
    e.ratio = QStringLiteral("%1%").arg(n % 30);
    e.saving = QStringLiteral("%1.25元").arg(n % 50);
    e.link = QStringLiteral("http://127.0.0.1:8088/go?item=%1&code=482913650271").arg(n);
    e.clientCode = QStringLiteral("482913650271");
    return e;
}

// The number an entry of writerEntry was made for, or 0.
inline long long writerNumber(const JournalEntry& e)
{
    const QString prefix = QStringLiteral("宝贝 ");
    if (!e.name.startsWith(prefix))
        return 0;
    return e.name.mid(prefix.size(), e.name.indexOf(u',') - prefix.size()).toLongLong();
}

}  // namespace quorrin
