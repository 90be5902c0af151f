/*
 * Answers the /softconn.aspx requests from one table that ties each action's name and parameters
 * to a lane and a function. A parsed request first passes refusal(); then findAction() picks its
 * row, and the row's function reads the values by position, in the order of the row's keys.
 * Replies are short texts of separated fields, and an outcome such as a taken name or a wrong
 * password is a status 200 with its code in the body. Lasting state is in the Store; the tables
 * here are built once and only read.
 */
#include "actions.h"

#include "money.h"
#include "password.h"
#include "query.h"
#include "text.h"

#include <algorithm>
#include <charconv>

namespace quorrin {
namespace {

// Records on one getlist page. Pages count from 1, so page 3 starts at (3 - 1) * 20 = 40. The
// largest page getlist multiplies out, 1,000,000, starts at 19,999,980, which fits an int.
constexpr int kPageSize = 20;
constexpr int kNewAccountPoints = 10;
// The most withdrawals gettxlist asks for, as that action has no page parameter.
constexpr int kHistoryLimit = 200;
// Applies to every parameter, as text::length() counts; a code has the tighter kMaxCodeLength
// besides.
constexpr std::size_t kMaxText = 1000;

Reply refuse(std::string_view why)
{
    return Reply{400, "请求无效：" + std::string(why), {}, {}};
}
Reply ok(std::string body)
{
    return Reply{200, std::move(body), {}, {}};
}

bool tooLong(const std::vector<std::string>& values)
{
    return std::any_of(values.begin(), values.end(), [](const std::string& v) { return text::length(v) > kMaxText; });
}

// A page number as the client writes it: decimal, no sign, no leading zero.
std::optional<int> pageNumber(std::string_view text)
{
    int page = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
    // from_chars() alone would accept a minus sign and leading zeros, so the first character must
    // be 1 to 9. The error test catches overflow and the end test catches trailing text: "20"
    // gives 20, while "0", "-1", "07" and "2x" give nothing.
    if (text.empty() || text[0] < '1' || text[0] > '9' || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return page;
}

// reg: "0" created; "1" user name taken; "2" user name or password missing.
Reply reg(Store& store, const std::string& code, const std::string& username, const std::string& pass)
{
    // Trimming serves this test only; the name goes on to the store as it was sent.
    if (text::trimmed(username).empty() || pass.empty())
        return ok("2");
    // Spares the slow hash for a name already taken. createAccount() still has the last word,
    // since another registration can take the name between the two calls.
    if (store.account(username))
        return ok("1");
    Account account{username, password::hash(pass), isPlainCode(code) ? code : password::newCode(), kNewAccountPoints};
    if (account.passwordHash.empty())
        return Reply{500, "服务暂时不可用", {}, {}};
    // The code may already belong to an account registered on this computer;
    // the new account then gets a code of its own.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A retry changes only the code and keeps the hash, so it costs no second hashing. Five
        // taken codes in a row end in the 500 below.
        switch (store.createAccount(account)) {
            case Store::CreateResult::Created:
                return ok("0");
            case Store::CreateResult::NameTaken:
                return ok("1");
            case Store::CreateResult::CodeTaken:
                account.code = password::newCode();
                break;
        }
    }
    return Reply{500, "服务暂时不可用", {}, {}};
}

// login: points "|" Alipay account "^" code, or "0" for a wrong name or password.
Reply login(Store& store, const std::string& code, const std::string& username, const std::string& pass)
{
    const std::optional<Account> account = store.account(username);
    if (!account) {
        // The result is ignored: the call is here for its time, so that an unknown name is not
        // answered faster than a wrong password.
        password::verify(password::decoy(), pass);
        return ok("0");
    }
    if (!password::verify(account->passwordHash, pass))
        return ok("0");
    // What this computer bought under its own code until now goes with the
    // account; a code that is another account's stays with that account.
    if (!code.empty() && code != account->code && !store.codeHasAccount(code))
        store.moveRecords(code, account->code);
    // The code sent back is the account's, which can differ from the one in the request. The
    // Alipay account is looked up under that same code.
    return ok(std::to_string(account->points) + '|' + text::loginReplyField(store.alipay(account->code)) + '^' +
              text::loginReplyField(account->code));
}

// getshopinfo: name, link, price, ratio, saving; empty when no rebate.
Reply getshopinfo(Store& store, const std::string& address, const std::string& code, std::string_view linkBase)
{
    const std::string id = itemIdFromAddress(address);
    if (id.empty())
        return ok({});
    const std::optional<Item> item = store.item(id);
    if (!item)
        return ok({});
    // A price of 19900 fen with a ratio of 550 ends the reply in "199.00,5.5,10.95": the saving is
    // (19900 * 550 + 5000) / 10000 = 1095 fen, rounded to the nearest fen.
    return ok(text::replyField(item->name) + ',' + purchaseLink(linkBase, item->id, code) + ',' +
              money::yuan(item->priceFen) + ',' + money::percent(item->ratio) + ',' +
              money::yuan(money::rebate(item->priceFen, item->ratio)));
}

// getlist: "name,ratio%,cash,flag|" per record of the page, then the count.
Reply getlist(Store& store, const std::string& code, const std::string& pageText)
{
    const std::optional<int> page = pageNumber(pageText);
    if (!page)
        return refuse("page");
    std::string body;
    // A page far past the end simply holds no records.
    const PurchasePage records =
        *page <= 1'000'000 ? store.purchases(code, (*page - 1) * kPageSize, kPageSize) : store.purchases(code, 0, 0);
    // Room for about 64 bytes a record plus the count, to avoid repeated growth; longer names
    // still fit, as the string grows.
    body.reserve(records.purchases.size() * 64 + 12);
    for (const Purchase& p : records.purchases) {
        text::appendReplyField(body, p.name);
        body += ',';
        body += money::percent(p.ratio);
        body += "%,";
        body += money::yuan(p.cashFen);
        body += p.paid ? ",1|" : ",0|";
    }
    // The count follows the last "|" directly, so a page without records is the bare number.
    body += std::to_string(records.total);
    return ok(std::move(body));
}

// gettxlist: "time,amount,flag|" per withdrawal, newest first, then the withdrawable amount.
Reply gettxlist(Store& store, const std::string& code)
{
    std::string body;
    const Store::WithdrawalList list = store.withdrawalList(code, kHistoryLimit);
    for (const Withdrawal& w : list.withdrawals)
        body += text::localTime(w.createdMs) + ',' + money::yuan(w.amountFen) + (w.paid ? ",1|" : ",0|");
    // balance() writes nothing left as "0", where yuan() would give "0.00". The rows and the
    // amount come from the same store call.
    return ok(body + money::balance(list.withdrawableFen));
}

// tixian: "1" filed, "0" nothing to withdraw.
// A mail with control characters would forge rows in the withdrawal list.
std::optional<Reply> badMail(const std::string& mail)
{
    if (mail.empty())
        return refuse("mail");
    if (text::hasControl(mail))
        return refuse("mail holds control characters");
    return std::nullopt;
}

// Finding nothing to withdraw is a normal answer with status 200; a bad mail is a 400 and never
// reaches the store.
Reply tixian(Store& store, const std::string& mail, const std::string& code)
{
    if (const auto refused = badMail(mail))
        return *refused;
    return ok(store.withdrawAll(code, mail) ? "1" : "0");
}

Reply editmail(Store& store, const std::string& mail, const std::string& code)
{
    if (const auto refused = badMail(mail))
        return *refused;
    store.setAlipay(code, mail);
    return ok("1");
}

// Plain comparisons, because std::isalnum() depends on the locale and is undefined for negative
// char values, which bytes of UTF-8 text can be.
bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

using Values = std::vector<std::string>;

}  // namespace

const std::vector<ServiceAction>& serviceActions()
{
    using query::Cut;
    using query::Encoding;
    using Lane = ActionLane;
    // The functions index the values by key position, so reordering a row's keys means changing
    // its function too. HttpService also reads policy from a row: the Hashing lane marks the
    // actions under the login limits, and a row whose changes is false may run on the I/O thread,
    // then once more in the lane if the database was busy.
    static const std::vector<ServiceAction> table = {
        {{"reg", {{"code", Encoding::Raw}, {"username", Encoding::Form}, {"password", Encoding::Raw}}},
         Lane::Hashing,
         true,
         "`0` created, `1` user name taken, `2` user name or password missing",
         [](Store& store, const Values& v, std::string_view) { return reg(store, v[0], v[1], v[2]); }},
        {{"login", {{"code", Encoding::Raw}, {"username", Encoding::Form}, {"password", Encoding::Raw}}},
         Lane::Hashing,
         true,
         "points `|` Alipay account `^` code; `0` for a wrong name or password",
         [](Store& store, const Values& v, std::string_view) { return login(store, v[0], v[1], v[2]); }},
        {{"getshopinfo", {{"urlstr", Encoding::Raw, Cut::AtLast}, {"code", Encoding::Raw}}},
         Lane::Database,
         false,
         "name, purchase link, price, ratio, saving; empty when no rebate",
         [](Store& store, const Values& v, std::string_view linkBase) {
             return getshopinfo(store, v[0], v[1], linkBase);
         }},
        {{"getlist", {{"code", Encoding::Raw}, {"page", Encoding::Raw}}},
         Lane::Database,
         false,
         "`name,ratio%,cash,flag|` per purchase of the page, then the count",
         [](Store& store, const Values& v, std::string_view) { return getlist(store, v[0], v[1]); }},
        {{"gettxlist", {{"code", Encoding::Raw}}},
         Lane::Database,
         false,
         "`time,amount,flag|` per withdrawal, newest first, then the withdrawable amount",
         [](Store& store, const Values& v, std::string_view) { return gettxlist(store, v[0]); }},
        {{"tixian", {{"mail", Encoding::Raw, Cut::AtLast}, {"code", Encoding::Raw}}},
         Lane::Database,
         true,
         "`1` filed, `0` nothing to withdraw",
         [](Store& store, const Values& v, std::string_view) { return tixian(store, v[0], v[1]); }},
        {{"editmail", {{"mail", Encoding::Raw, Cut::AtLast}, {"code", Encoding::Raw}}},
         Lane::Database,
         true,
         "`1` stored",
         [](Store& store, const Values& v, std::string_view) { return editmail(store, v[0], v[1]); }},
    };
    return table;
}

// The match is exact, case included. The pointer leads into the static table, so it stays valid
// while the program runs.
const ServiceAction* findAction(std::string_view name)
{
    for (const ServiceAction& action : serviceActions())
        if (name == action.request.name)
            return &action;
    return nullptr;
}

// Copied from the table on the first call, so a new row there reaches the query reader without a
// change here.
const std::vector<query::Action>& actionRequests()
{
    static const std::vector<query::Action> requests = [] {
        std::vector<query::Action> out;
        for (const ServiceAction& action : serviceActions())
            out.push_back(action.request);
        return out;
    }();
    return requests;
}

// Escaping keeps a "&" or "=" inside a value from being read as a separator at /go. The base must
// not end in a slash, as one is added here.
std::string purchaseLink(std::string_view linkBase, std::string_view itemId, std::string_view code)
{
    return std::string(linkBase) + "/go?item=" + text::escapeForm(itemId) + "&code=" + text::escapeForm(code);
}

std::string itemIdFromAddress(std::string_view address)
{
    // A pasted address often comes with blanks or a line break around it.
    const std::string_view trimmed = text::trimmed(address);
    const std::size_t q = trimmed.find('?');
    if (q == std::string_view::npos)
        return {};
    std::string_view rest = trimmed.substr(q + 1);
    while (true) {
        const std::size_t amp = rest.find('&');
        // Without a further "&", amp is npos and the pair is all that remains. For
        // "?a=1&id=42&b=2" the pairs tried are "a=1" and then "id=42", which gives "42".
        const std::string_view pair = rest.substr(0, amp);
        // Tested at the start of a pair, so "itemid=5" does not match. The first "id" decides: if
        // its value is no item id, the result is empty and later pairs are not tried.
        if (pair.starts_with("id="))
            return isItemId(pair.substr(3)) ? std::string(pair.substr(3)) : std::string();
        if (amp == std::string_view::npos)
            return {};
        rest.remove_prefix(amp + 1);
    }
}

// Size counts bytes, which here equals characters, since only ASCII passes. reg() replaces a code
// that fails, the empty one included.
bool isPlainCode(std::string_view code)
{
    return !code.empty() && code.size() <= 32 && std::all_of(code.begin(), code.end(), isAsciiAlnum);
}

// Used on pasted addresses and at /go alike, so a malformed id is turned away before the database
// is asked.
bool isItemId(std::string_view id)
{
    return !id.empty() && id.size() <= 40 &&
           std::all_of(id.begin(), id.end(), [](char c) { return isAsciiAlnum(c) || c == '_' || c == '-'; });
}

std::string valueOf(const query::Parsed& parsed, std::string_view key)
{
    if (const ServiceAction* action = findAction(parsed.action)) {
        const std::vector<query::Key>& keys = action->request.keys;
        // Keys and values pair up by index; the second bound covers a request parsed with fewer
        // values than its action has keys. An unknown action or key gives the same empty string as
        // an empty value.
        for (size_t i = 0; i < keys.size() && i < parsed.values.size(); ++i)
            if (keys[i].name == key)
                return parsed.values[i];
    }
    return {};
}

std::optional<Reply> refusal(const query::Parsed& parsed)
{
    std::optional<Reply> reply;
    // The parse error comes first, since the values behind it may be incomplete. A code of 33
    // characters passes the general limit and is stopped by the last test.
    if (!parsed.error.empty())
        reply = refuse(parsed.error);
    else if (tooLong(parsed.values))
        reply = refuse("value too long");
    else if (text::length(valueOf(parsed, "code")) > kMaxCodeLength)
        reply = refuse("code longer than " + std::to_string(kMaxCodeLength) + " characters");
    if (reply)
        reply->action = parsed.action;
    return reply;
}

// Exceptions from the store or the hashing pass through to the caller; the lane's job in
// HttpService turns them into a 500 or 503 reply.
Reply answerSoftconn(Store& store, const query::Parsed& parsed, std::string_view linkBase)
{
    Reply reply;
    // HttpService makes this check before choosing a lane, but it is repeated here because the
    // findAction() result below is used without a null test.
    if (const std::optional<Reply> refused = refusal(parsed)) {
        reply = *refused;
    } else {
        // A parsed request without an error names one of the table's actions.
        reply = findAction(parsed.action)->run(store, parsed.values, linkBase);
    }
    // Set after the run, because the action functions leave both log fields empty.
    reply.action = parsed.action;
    reply.code = valueOf(parsed, "code");
    return reply;
}

}  // namespace quorrin
