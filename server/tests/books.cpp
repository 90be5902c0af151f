/*
 * Checks that codes, purchases and withdrawals agree, and returns an empty string if they do or
 * else a line with the five mismatch counts. Each query counts offending rows, so 0 means
 * agreement. They run one after another with no transaction of their own, so nothing should write
 * to the database meanwhile.
 */
#include "books.h"

#include <QSqlQuery>

namespace {

// A failed query gives -1, which is not 0, so a missing table shows up as a mismatch.
qlonglong count(const QSqlDatabase& db, const char* sql)
{
    QSqlQuery q(db);
    return q.exec(QString::fromLatin1(sql)) && q.next() ? q.value(0).toLongLong() : -1;
}

}  // namespace

QString checkBooks(const QSqlDatabase& db)
{
    // All cash of a code must equal its unclaimed cash plus its withdrawals: purchases of 300 and
    // 200 with the 300 withdrawn give 500 = 200 + 300. COALESCE matters because a SUM over no rows
    // is NULL, and a comparison with NULL would leave the code uncounted.
    const qlonglong unbalanced =
        count(db,
              "SELECT COUNT(*) FROM codes c WHERE "
              "(SELECT COALESCE(SUM(cash_fen), 0) FROM purchases p WHERE p.code = c.code) <> "
              "(SELECT COALESCE(SUM(cash_fen), 0) FROM purchases p WHERE p.code = c.code AND withdrawal_id IS NULL) + "
              "(SELECT COALESCE(SUM(amount_fen), 0) FROM withdrawals w WHERE w.code = c.code)");
    // Matches the code too, so a purchase of another code cannot make up the amount.
    const qlonglong wrong = count(db,
                                  "SELECT COUNT(*) FROM withdrawals w WHERE amount_fen <> "
                                  "(SELECT COALESCE(SUM(cash_fen), 0) FROM purchases p "
                                  "WHERE p.withdrawal_id = w.id AND p.code = w.code)");
    const qlonglong orphans = count(db,
                                    "SELECT COUNT(*) FROM purchases p WHERE withdrawal_id IS NOT NULL AND NOT EXISTS "
                                    "(SELECT 1 FROM withdrawals w WHERE w.id = p.withdrawal_id AND w.code = p.code)");
    const qlonglong miscounted = count(db,
                                       "SELECT COUNT(*) FROM codes c WHERE purchase_count <> "
                                       "(SELECT COUNT(*) FROM purchases p WHERE p.code = c.code)");
    // A purchase or withdrawal whose code has no row escapes every check above.
    const qlonglong rowless = count(db,
                                    "SELECT (SELECT COUNT(*) FROM purchases p WHERE NOT EXISTS "
                                    "(SELECT 1 FROM codes c WHERE c.code = p.code)) + (SELECT COUNT(*) FROM "
                                    "withdrawals w WHERE NOT EXISTS (SELECT 1 FROM codes c WHERE c.code = w.code))");
    if (unbalanced == 0 && wrong == 0 && orphans == 0 && miscounted == 0 && rowless == 0)
        return {};
    return QStringLiteral(
               "%1 codes unbalanced, %2 withdrawals not their purchases, %3 purchases claimed by no withdrawal, "
               "%4 codes miscounted, %5 purchases or withdrawals of a code with no row")
        .arg(unbalanced)
        .arg(wrong)
        .arg(orphans)
        .arg(miscounted)
        .arg(rowless);
}
