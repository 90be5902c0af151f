#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace quorrin {

// One purchase link handed to the browser, as the journal keeps it: what the
// lookup showed at that moment, and what the last check against the
// purchased-items list found.
struct JournalEntry {
    qint64 id = 0;  // the store's key; 0 until the entry is added
    // When the link went to the browser. Read back in UTC: converting to local
    // time costs a look at the system's zone file per call (glibc), so it is
    // left to what shows the time, e.g. through one QTimeZone::systemTimeZone().
    QDateTime time;
    QString itemAddress;  // the item address that was looked up
    QString name;
    QString price;  // price, ratio and saving as the lookup showed them, e.g. "12.50元", "5%", "0.63元"
    QString ratio;
    QString saving;
    QString link;        // the rebate purchase link
    QString clientCode;  // the client code the link was made for

    // The marketplace's order, as the user gave it: its number (a long run of
    // digits; empty when not given) and the day it was placed (invalid when
    // not given).
    QString orderNumber;
    QDate orderDate;

    // As of the last check: credited when a list record matched, and where
    // that record stood (page and row, both from 1; 0 when none matched).
    bool credited = false;
    int recordPage = 0;
    int recordRow = 0;
    // What that record says: the rebate cash credited ("可返现金", as listed,
    // e.g. "0.50"; empty when none matched) and its paid-back flag ("是否已返").
    QString creditedCash;
    bool paidBack = false;
    // When a check first found the entry credited (UTC); invalid when none
    // has, or when it was credited before the journal kept this.
    QDateTime creditedTime;
};

}  // namespace quorrin

// Every member moves as its bytes: lists of entries grow without copying each.
Q_DECLARE_TYPEINFO(quorrin::JournalEntry, Q_RELOCATABLE_TYPE);

namespace quorrin {

// What a check found for one entry; the store writes these back.
struct JournalStatusUpdate {
    qint64 entryId = 0;
    bool credited = false;
    int recordPage = 0;
    int recordRow = 0;
    QString creditedCash;
    bool paidBack = false;

    friend bool operator==(const JournalStatusUpdate&, const JournalStatusUpdate&) = default;
};

}  // namespace quorrin

namespace quorrin {

// What an account did to this machine's client code, as the journal keeps
// it: a login put the account's code in place of the one it was made with
// (the service moves to the account what that code holds, unless the code
// was an account's already); a registration made the code it was made with
// the new account's.
struct CodeChange {
    enum class Kind { Login, Registration };
    Kind kind = Kind::Login;
    QDateTime time;   // UTC
    QString code;     // the code the login or registration was made with
    QString newCode;  // the code after it: the account's after a login, `code` after a registration

    friend bool operator==(const CodeChange&, const CodeChange&) = default;
};

}  // namespace quorrin
