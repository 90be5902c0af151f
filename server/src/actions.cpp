/*
 * Answers one parsed client request with a status, a text body and two fields for the request log.
 * answerSoftconn asks refusal first; only a request that passes goes on to the handler for its
 * action, which gets its values by position. The handlers keep no state of their own and read and
 * write through the Store. Outcomes the client has to tell apart, such as a taken name or a wrong
 * password, travel as status 200 with a short code in the body, while 400 and 500 are for bad
 * requests and failures.
 */
#include "actions.h"

#include "money.h"
#include "password.h"
#include "query.h"
#include "text.h"

#include <QDateTime>
#include <QRegularExpression>

namespace quorrin {
namespace {

constexpr int kPageSize = 20;
constexpr int kNewAccountPoints = 10;
// Caps the rows gettxlist sends; the amount that closes its reply comes from a separate Store call
// and is not cut by this.
constexpr int kHistoryLimit = 200;
// Counted in UTF-16 units, as QString::size() does; a value of exactly 1000 still passes.
constexpr qsizetype kMaxText = 1000;

// Leaves action and code empty; refusal and answerSoftconn fill them in for the log.
Reply refuse(const QString& why)
{
    return Reply{400, QStringLiteral("请求无效：") + why, {}, {}};
}
Reply ok(const QString& body)
{
    return Reply{200, body, {}, {}};
}

bool tooLong(const std::vector<QString>& values)
{
    for (const QString& v : values)
        if (v.size() > kMaxText)
            return true;
    return false;
}

// reg: "0" created; "1" user name taken; "2" user name or password missing.
Reply reg(Store& store, const QString& code, const QString& username, const QString& pass)
{
    // The name is trimmed for this test only and is stored as given.
    if (username.trimmed().isEmpty() || pass.isEmpty())
        return ok(QStringLiteral("2"));
    // Spares the cost of hashing when the name is plainly taken. createAccount still has the last
    // word, since another request may take the name in between.
    if (store.account(username))
        return ok(QStringLiteral("1"));
    // A code that is not plain is replaced at once: "ab:1" holds a colon, so the account starts
    // with a new code.
    Account account{username, password::hash(pass), isPlainCode(code) ? code : password::newCode(), kNewAccountPoints};
    // An empty hash means hashing failed; no account is stored then.
    if (account.passwordHash.isEmpty())
        return Reply{500, QStringLiteral("服务暂时不可用"), {}, {}};
    // The code may already belong to an account registered on this computer;
    // the new account then gets a code of its own.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Only a taken code is worth another round, with a fresh code each time. A taken name ends
        // the loop, and five taken codes in a row end in the 500 below.
        switch (store.createAccount(account)) {
            case Store::CreateResult::Created:
                return ok(QStringLiteral("0"));
            case Store::CreateResult::NameTaken:
                return ok(QStringLiteral("1"));
            case Store::CreateResult::CodeTaken:
                account.code = password::newCode();
                break;
        }
    }
    return Reply{500, QStringLiteral("服务暂时不可用"), {}, {}};
}

// login: points "|" Alipay account "^" code, or "0" for a wrong name or password.
Reply login(Store& store, const QString& code, const QString& username, const QString& pass)
{
    const std::optional<Account> account = store.account(username);
    if (!account) {
        // The result is dropped on purpose: the check is run for the time it takes, so that an
        // unknown name is answered like a wrong password.
        password::verify(password::decoy(), pass);
        return ok(QStringLiteral("0"));
    }
    if (!password::verify(account->passwordHash, pass))
        return ok(QStringLiteral("0"));
    // What this computer bought under its own code until now goes with the
    // account; a code that is another account's stays with that account.
    if (!code.isEmpty() && code != account->code && !store.codeHasAccount(code))
        store.moveRecords(code, account->code);
    // Uses the account's own code, not the one in the request, and reads the Alipay account after
    // the move above. An account with 10 points gets a reply that starts with "10|".
    return ok(QString::number(account->points) + QLatin1Char('|') + text::loginReplyField(store.alipay(account->code)) +
              QLatin1Char('^') + text::loginReplyField(account->code));
}

// getshopinfo: name, link, price, ratio, saving; empty when no rebate.
Reply getshopinfo(Store& store, const QString& address, const QString& code, const QString& linkBase)
{
    const QString id = itemIdFromAddress(address);
    if (id.isEmpty())
        return ok(QString());
    const std::optional<Item> item = store.item(id);
    if (!item)
        return ok(QString());
    // The client knows these fields by their place alone, so their order is part of the protocol.
    const QStringList fields = {text::replyField(item->name), purchaseLink(linkBase, item->id, code),
                                money::yuan(item->priceFen), money::percent(item->ratio),
                                money::yuan(money::rebate(item->priceFen, item->ratio))};
    return ok(fields.join(QLatin1Char(',')));
}

// getlist: "name,ratio%,cash,flag|" per record of the page, then the count.
Reply getlist(Store& store, const QString& code, const QString& pageText)
{
    bool number = false;
    const int page = pageText.toInt(&number);
    // Comparing with the number written out again lets one spelling through for each page: toInt
    // would also take "01" or "+1".
    if (!number || page < 1 || pageText != QString::number(page))
        return refuse(QStringLiteral("page"));
    // The bound below keeps the offset within an int: page 1,000,000 starts at 19,999,980. Beyond
    // it the query asks for zero rows, and the total is still sent.
    QString body;
    // A page far past the end simply holds no records.
    const PurchasePage records =
        page <= 1'000'000 ? store.purchases(code, (page - 1) * kPageSize, kPageSize) : store.purchases(code, 0, 0);
    for (const Purchase& p : records.purchases)
        body += text::replyField(p.name) + QLatin1Char(',') + money::percent(p.ratio) + QLatin1Char('%') +
                QLatin1Char(',') + money::yuan(p.cashFen) + QLatin1Char(',') +
                (p.paid ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('|');
    // The count has no "|" after it, which marks it as the last part. With 25 records, page 2
    // starts at offset 20 and holds five rows, then "25".
    return ok(body + QString::number(records.total));
}

// gettxlist: "time,amount,flag|" per withdrawal, newest first, then the withdrawable amount.
Reply gettxlist(Store& store, const QString& code)
{
    QString body;
    // Times are written in the server's local time zone.
    for (const Withdrawal& w : store.withdrawals(code, kHistoryLimit))
        body += QDateTime::fromMSecsSinceEpoch(w.createdMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                QLatin1Char(',') + money::yuan(w.amountFen) + QLatin1Char(',') +
                (w.paid ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('|');
    return ok(body + money::balance(store.withdrawable(code)));
}

// tixian: "1" filed, "0" nothing to withdraw.
// A mail with control characters would forge rows in the withdrawal list.
std::optional<Reply> badMail(const QString& mail)
{
    // An empty result means the mail may be used. Only emptiness and control characters are
    // tested, not the form of an address.
    if (mail.isEmpty())
        return refuse(QStringLiteral("mail"));
    if (text::hasControl(mail))
        return refuse(QStringLiteral("mail holds control characters"));
    return std::nullopt;
}

// The mail is checked before the Store is touched, so a refused request files nothing.
Reply tixian(Store& store, const QString& mail, const QString& code)
{
    if (const auto refused = badMail(mail))
        return *refused;
    return ok(store.withdrawAll(code, mail) ? QStringLiteral("1") : QStringLiteral("0"));
}

Reply editmail(Store& store, const QString& mail, const QString& code)
{
    if (const auto refused = badMail(mail))
        return *refused;
    store.setAlipay(code, mail);
    return ok(QStringLiteral("1"));
}

}  // namespace

// Both values are escaped, so that a "&" in a code cannot begin another parameter. linkBase must
// not end in a slash, as the path brings its own.
QString purchaseLink(const QString& linkBase, const QString& itemId, const QString& code)
{
    return linkBase + QStringLiteral("/go?item=") + QString::fromLatin1(text::escapeForm(itemId)) +
           QStringLiteral("&code=") + QString::fromLatin1(text::escapeForm(code));
}

// The first "id=" pair decides, even when its value is no item id; later ones are not looked at.
// For "item.htm?spm=1&id=10001" the pairs are "spm=1" and "id=10001", which gives 10001. A key
// such as "itemid=" does not match, since the pair must start with "id=".
QString itemIdFromAddress(const QString& address)
{
    // A pasted address often comes with blanks or a line break around it.
    const QString trimmed = address.trimmed();
    const qsizetype q = trimmed.indexOf(QLatin1Char('?'));
    if (q < 0)
        return {};
    for (const QString& pair : trimmed.mid(q + 1).split(QLatin1Char('&')))
        if (pair.startsWith(QLatin1String("id=")))
            return isItemId(pair.mid(3)) ? pair.mid(3) : QString();
    return {};
}

bool isPlainCode(const QString& code)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z]{1,32}$"));
    return plain.match(code).hasMatch();
}

bool isItemId(const QString& id)
{
    static const QRegularExpression token(QStringLiteral("^[0-9A-Za-z_-]{1,40}$"));
    return token.match(id).hasMatch();
}

// Finds a value through the action's key table, where key and value share an index. Gives an empty
// string for an unknown action, a key the action lacks, or a list cut short by a parse error, so
// it can be called on refused requests too.
QString valueOf(const query::Parsed& parsed, std::string_view key)
{
    for (const query::Action& act : query::actions())
        if (parsed.action == QLatin1String(act.name))
            for (size_t i = 0; i < act.keys.size() && i < parsed.values.size(); ++i)
                if (act.keys[i].name == key)
                    return parsed.values[i];
    return {};
}

// A parse error comes before the length checks, so the client hears of the first cause. An empty
// result lets the request through to its handler.
std::optional<Reply> refusal(const query::Parsed& parsed)
{
    std::optional<Reply> reply;
    if (!parsed.error.isEmpty())
        reply = refuse(parsed.error);
    else if (tooLong(parsed.values))
        reply = refuse(QStringLiteral("value too long"));
    else if (valueOf(parsed, "code").size() > kMaxCodeLength)
        reply = refuse(QStringLiteral("code longer than %1 characters").arg(kMaxCodeLength));
    if (reply)
        reply->action = parsed.action;
    return reply;
}

Reply answerSoftconn(Store& store, const query::Parsed& parsed, const QString& linkBase)
{
    Reply reply;
    if (const std::optional<Reply> refused = refusal(parsed)) {
        reply = *refused;
    } else {
        // The fixed indexes below count on a request without a parse error holding one value per
        // key, in the order of the query table.
        const std::vector<QString>& v = parsed.values;
        const QString& a = parsed.action;
        // The last branch takes whatever no name matched: a new action needs its own branch before
        // it, or it would change a mail.
        if (a == QLatin1String("reg"))
            reply = reg(store, v[0], v[1], v[2]);
        else if (a == QLatin1String("login"))
            reply = login(store, v[0], v[1], v[2]);
        else if (a == QLatin1String("getshopinfo"))
            reply = getshopinfo(store, v[0], v[1], linkBase);
        else if (a == QLatin1String("getlist"))
            reply = getlist(store, v[0], v[1]);
        else if (a == QLatin1String("gettxlist"))
            reply = gettxlist(store, v[0]);
        else if (a == QLatin1String("tixian"))
            reply = tixian(store, v[0], v[1]);
        else
            reply = editmail(store, v[0], v[1]);
    }
    // Set for refused requests as well, so that the log can name their action and code.
    reply.action = parsed.action;
    reply.code = valueOf(parsed, "code");
    return reply;
}

}  // namespace quorrin
