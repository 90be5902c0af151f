/*
 * Turns a command line into one command run and an exit code. runCommand matches the first words
 * against the table in commands(), gathers the options into a map and calls the entry's function,
 * which checks its values before it opens the Store. Most commands do one piece of work and end;
 * serve stays, running the HTTP service in a second thread while the first waits for signals.
 * Results go to standard output and errors to standard error. A StoreError from a command ends up
 * in runCommand, which prints it and reports failure.
 */
#include "cli.h"

#include "actions.h"
#include "addressranges.h"
#include "httpservice.h"
#include "logfile.h"
#include "money.h"
#include "store.h"
#include "text.h"

#include <QDateTime>
#include <QMap>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <optional>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace quorrin {
namespace {

// Returned only before a command opens its store, so this code tells a script that the database
// was not touched.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// Flushed at once, since output to a pipe is otherwise held back: a script waiting for serve's
// "listening" line would not see it while the service runs.
void out(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}
void err(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// Kept apart from the table because each command takes --db; usage() appends it and fills in the
// default location.
const QString kDbHelp = QStringLiteral(
    "  --db WHERE           a SQLite file, or postgresql://user@host:port/database\n"
    "                       (default: %1)\n");

// One command of the command line, as its table entry names it.
struct Command {
    // May be several words with one blank between them, such as "catalogue add"; runCommand
    // compares them with as many arguments.
    const char* name = "";
    const char* usage = "";
    const char* summary = "";
    QStringList options{};  // without the leading "--"; all take a value
    // Names listed here must be in options too, or the parser would turn down the very option it
    // asks for.
    QStringList required{};
    QStringList flags{};  // options without a value, present or not
    const char* optionHelp = "";
    // Gets the options by name without the dashes, a flag being a key with an empty value. Returns
    // the exit code and may throw StoreError.
    int (*run)(const QMap<QString, QString>& options) = nullptr;
};

// For the commands that do one thing and end; serve builds its own Store, with pool settings.
Store openStore(const QMap<QString, QString>& o)
{
    return Store(o.value(QStringLiteral("db"), Store::defaultLocation()));
}

// Prints the error itself, so callers just return. An option not given reads as an empty string
// here; callers ask only for one that is required or known to be present.
std::optional<std::int64_t> yuanOption(const QMap<QString, QString>& o, const char* name)
{
    const auto value = money::parseYuan(o.value(QLatin1String(name)));
    if (!value)
        err(QStringLiteral("error: --%1 must be an amount in yuan such as 12.50\n").arg(QLatin1String(name)));
    return value;
}

struct ListenAddress {
    std::string host;  // without brackets
    int port = 0;
    QString shown;  // as given, for messages
};

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8088" gives port
// 8088, "[::1]" to show and "::1" to bind.
std::optional<ListenAddress> listenOption(const QMap<QString, QString>& o)
{
    const QString listen = o.value(QStringLiteral("listen"), QStringLiteral("127.0.0.1:8088"));
    const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = colon > 0 ? listen.mid(colon + 1).toInt(&portOk) : 0;
    // Port 0 is let through and asks the system for a free port. A colon in first place means the
    // host is missing, which is refused.
    if (colon <= 0 || !portOk || port < 0 || port > 65535) {
        err(QStringLiteral("error: --listen takes HOST:PORT, such as 127.0.0.1:8088\n"));
        return std::nullopt;
    }
    QString host = listen.left(colon);
    const QString shown = host;
    // The brackets belong to the written address only; shown keeps them, so the printed URL stays
    // valid.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return ListenAddress{host.toStdString(), port, shown};
}

// A whole number option from lowest to highest; fallback when not given.
std::optional<int> numberOption(const QMap<QString, QString>& o, const char* name, int lowest, int highest,
                                int fallback, const char* what)
{
    const QString key = QLatin1String(name);
    // The fallback is returned without a range check, so a caller can pass one outside the range
    // to mean "not given", as --max-connections does with 0.
    if (!o.contains(key))
        return fallback;
    bool ok = false;
    const int value = o.value(key).toInt(&ok);
    // A number too large for an int leaves ok false and is refused like text.
    if (!ok || value < lowest || value > highest) {
        err(QStringLiteral("error: --%1 takes %2 from %3 to %4\n")
                .arg(key, QLatin1String(what))
                .arg(lowest)
                .arg(highest));
        return std::nullopt;
    }
    return value;
}

// A time in seconds, such as 10 or 0.5.
std::optional<std::chrono::milliseconds> secondsOption(const QMap<QString, QString>& o, const char* name,
                                                       std::chrono::milliseconds fallback)
{
    const QString key = QLatin1String(name);
    if (!o.contains(key))
        return fallback;
    bool ok = false;
    const double seconds = o.value(key).toDouble(&ok);
    if (!ok || !(seconds >= 0.001 && seconds <= 3600)) {
        err(QStringLiteral("error: --%1 takes seconds, from 0.001 to 3600, such as 10 or 0.5\n").arg(key));
        return std::nullopt;
    }
    // The fraction of a millisecond is cut off: 0.5 gives 500 ms, 0.0015 gives 1 ms. The lower
    // bound above keeps the result from becoming zero.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// Each connection is a descriptor: takes all the system allows, and gives
// how many there are.
rlim_t raiseFileLimit()
{
    rlimit files{};
    // When the system gives no answer, 1024 stands in as a modest limit.
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 1024;
    // A process may raise its soft limit up to the hard one without privileges. The limit is read
    // again afterwards, so that a refused raise yields the value really in force.
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
    }
    return files.rlim_cur;
}

// Descriptors beside the clients' connections: the database's, the log, the
// listening sockets, the threads' wake-ups, with a margin.
constexpr int kReservedFiles = 128;

// What serve needs once the options are checked. The initial values here and in the two option
// structs are the defaults for options not given.
struct ServeSettings {
    ServiceOptions service;
    StoreOptions pool;
    std::string log;  // empty: standard error
    std::chrono::milliseconds drainTime{10000};
};

std::optional<ServeSettings> serveSettings(const QMap<QString, QString>& o)
{
    ServeSettings s;
    const QString limits = o.value(QStringLiteral("limits"), QStringLiteral("on"));
    if (limits != QLatin1String("on") && limits != QLatin1String("off")) {
        err(QStringLiteral("error: --limits takes on or off\n"));
        return std::nullopt;
    }
    s.service.limits = limits == QLatin1String("on");
    if (o.contains(QStringLiteral("trust-proxy"))) {
        std::string why;
        const auto proxies = AddressRanges::parse(o.value(QStringLiteral("trust-proxy")).toStdString(), &why);
        // An option that names no range is an error rather than the same as leaving it out; the
        // parser has no reason to report then, hence "none given".
        if (!proxies || proxies->empty()) {
            err(QStringLiteral("error: --trust-proxy takes numeric addresses or ranges, separated by commas: %1\n")
                    .arg(text::printable(QString::fromStdString(proxies ? "none given" : why))));
            return std::nullopt;
        }
        s.service.trustProxy = *proxies;
    }
    // The options from here on are all read before the joint test below, so one run reports each
    // wrong value among them and not just the first.
    const std::optional<int> pool = numberOption(o, "db-pool", 1, 64, s.pool.poolSize, "a number of connections");
    // The 0 lies below the smallest number accepted and stands for "as many as the descriptors
    // allow".
    const std::optional<int> connections =
        numberOption(o, "max-connections", 4, 1'000'000, 0, "a number of connections");
    const std::optional<int> idle =
        numberOption(o, "idle-per-address", 0, 100'000, s.service.idlePerAddress, "a number of connections");
    const auto deadline = secondsOption(o, "lane-deadline", s.service.laneDeadline);
    const auto drain = secondsOption(o, "drain-time", s.drainTime);
    const std::optional<int> keepClicks = numberOption(o, "keep-clicks", 1, 36500, 90, "a number of days");
    if (!pool || !connections || !idle || !deadline || !drain || !keepClicks)
        return std::nullopt;
    // The longest time, 36500 days, makes 876,000 hours and fits an int.
    s.pool.keepClicks = std::chrono::hours(24 * *keepClicks);
    s.pool.poolSize = *pool;
    // One thread for each pooled connection, so the two numbers must change together.
    s.service.databaseThreads = *pool;
    s.service.idlePerAddress = *idle;
    s.service.laneDeadline = *deadline;
    s.drainTime = *drain;
    // The connection budget stays below the descriptor limit.
    const rlim_t files = raiseFileLimit();
    // The sizes are compared before subtracting, because rlim_t is unsigned and would wrap to a
    // huge number. With 1024 descriptors and a pool of 8 this gives 1024 - 128 - 8 = 888; with 136
    // or fewer it gives the minimum of 4. An unlimited count is cut to 1,000,000 before the cast
    // to int.
    const int fromFiles = static_cast<int>(std::clamp<rlim_t>(
        files > static_cast<rlim_t>(kReservedFiles + *pool) ? files - kReservedFiles - *pool : 4, 4, 1'000'000));
    // A number from the command line can only lower the budget: with 888 from the descriptors, 500
    // stays 500 and 5000 becomes 888.
    s.service.connections = *connections > 0 ? std::min(*connections, fromFiles) : fromFiles;
    s.log = o.value(QStringLiteral("log")).toStdString();
    return s;
}

// The signals this process takes in its own thread (sigwait): blocked before
// any other thread starts, so that none of those takes them. A reader of the
// log pipe gone is a failed write, not an end.
sigset_t takeSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGINT);
    sigaddset(&taken, SIGTERM);
    sigaddset(&taken, SIGHUP);
    // Threads inherit this mask from the one that starts them. A blocked signal stays pending, so
    // a SIGTERM during start-up is not lost but ends waitForStop as soon as it is called.
    pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    return taken;
}

// Until SIGINT or SIGTERM; SIGHUP opens the log file again (after a rotation).
void waitForStop(const sigset_t& taken, LogFile& log)
{
    for (;;) {
        int received = 0;
        if (sigwait(&taken, &received) != 0)
            continue;
        // The set holds three signals, so what is not SIGHUP is a request to stop.
        if (received != SIGHUP)
            return;
        std::string why;
        // A failed reopen is reported and the wait goes on; the service does not stop for its log.
        if (!log.reopen(&why))
            err(QStringLiteral("quorrin-service: cannot open the log again: %1\n")
                    .arg(text::printable(QString::fromStdString(why))));
    }
}

// The order matters: options, log, signals, store, listening socket, then the server thread. A
// failure at any of these steps returns before that thread exists, so there is nothing to join.
int serve(const QMap<QString, QString>& o)
{
    const std::optional<ListenAddress> listen = listenOption(o);
    if (!listen)
        return kExitUsage;
    const std::optional<ServeSettings> settings = serveSettings(o);
    if (!settings)
        return kExitUsage;
    // Declared before the store and the service so that it is destroyed after them: the service's
    // callback holds a reference to it.
    LogFile log(settings->log);
    std::string why;
    if (!log.open(&why)) {
        err(QStringLiteral("error: cannot open the log: %1\n").arg(text::printable(QString::fromStdString(why))));
        return kExitFailure;
    }
    // Must come before the Store and the service, so that threads they start inherit the blocked
    // signals.
    const sigset_t taken = takeSignals();

    // Declared before the service, which works on it by reference and so has to be destroyed
    // first.
    Store store(o.value(QStringLiteral("db"), Store::defaultLocation()), settings->pool);
    if (store.isReadOnly())
        err(QStringLiteral(
            "quorrin-service: the database is read-only: reads are answered, writes get an error reply\n"));
    HttpService service(
        store, [&log](const std::string& line) { log.write(line); }, settings->service);
    // Gives the port really bound, which differs from the one asked for when that was 0, or a
    // negative number on failure.
    const int bound = service.bind(listen->host, listen->port);
    if (bound < 0) {
        err(QStringLiteral("error: cannot listen on %1:%2\n").arg(text::printable(listen->shown)).arg(listen->port));
        return kExitFailure;
    }
    out(QStringLiteral("quorrin-service listening on http://%1:%2\n").arg(listen->shown).arg(bound));
    // The service runs beside this thread, which stays free to wait for signals.
    std::thread server([&service] { service.run(); });
    waitForStop(taken, log);
    // Requests under way are answered before the end.
    service.drain(settings->drainTime);
    // Comes after drain, as run() would otherwise have no reason to return. Leaving the function
    // without joining would end the process through std::terminate.
    server.join();
    // Read after the join, so that lines lost while draining are counted too.
    if (log.dropped() > 0)
        err(QStringLiteral("quorrin-service: %1 log lines could not be written\n").arg(log.dropped()));
    out(QStringLiteral("quorrin-service stopped\n"));
    return 0;
}

// Checks each value before the store is opened, so a wrong option leaves the catalogue as it was.
int catalogueAdd(const QMap<QString, QString>& o)
{
    Item item;
    item.id = o.value(QStringLiteral("item"));
    item.url = o.value(QStringLiteral("url"));
    item.name = o.value(QStringLiteral("name"));
    // The same test that itemIdFromAddress applies; an id it turns down could never be found from
    // a pasted address.
    if (!isItemId(item.id)) {
        err(QStringLiteral("error: --item takes letters, digits, \"-\" and \"_\" (at most 40)\n"));
        return kExitUsage;
    }
    // Strict mode reports a malformed address as invalid, where the default mode would quietly
    // correct it.
    const QUrl url(item.url, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty()) {
        err(QStringLiteral("error: --url must be an http or https address\n"));
        return kExitUsage;
    }
    // Blanks alone count as empty, but the name is stored untrimmed.
    if (item.name.trimmed().isEmpty() || item.name.size() > 200) {
        err(QStringLiteral("error: --name must not be empty (at most 200 characters)\n"));
        return kExitUsage;
    }
    const auto price = yuanOption(o, "price");
    if (!price)
        return kExitUsage;
    const auto ratio = money::parsePercent(o.value(QStringLiteral("ratio")));
    if (!ratio) {
        err(QStringLiteral("error: --ratio must be a percentage from 0 to 100, such as 5 or 12.5\n"));
        return kExitUsage;
    }
    item.priceFen = *price;
    item.ratio = *ratio;
    openStore(o).putItem(item);
    // One arg call with all the values fills the places in a single pass, so a "%3" inside the
    // name is printed as it stands.
    out(QStringLiteral("item %1 stored: %2, %3 yuan, %4%\n")
            .arg(item.id, text::printable(item.name), money::yuan(item.priceFen), money::percent(item.ratio)));
    return 0;
}

// Whether a client has used the code: it followed a purchase link of the
// item, or has an account, a purchase or an Alipay account on record.
bool codeIsKnown(Store& store, const QString& code, const Item& item)
{
    // One sign is enough, and the tests stop at the first. The click must be for this item; the
    // account, purchase and Alipay tests do not look at the item.
    return store.clickCount(item.id, code) > 0 || store.codeHasAccount(code) || store.purchaseCount(code) > 0 ||
           !store.alipay(code).isEmpty();
}

int credit(const QMap<QString, QString>& o)
{
    const QString code = o.value(QStringLiteral("code"));
    // For "sz:abc12" the part after the first colon is "abc12", a plain code, so the message can
    // name the value to use. Anything else gets the general hint.
    if (!isPlainCode(code)) {
        // The settings file keeps the code with its type in front ("sz:").
        const QString untyped = code.section(QLatin1Char(':'), 1);
        if (code.contains(QLatin1Char(':')) && isPlainCode(untyped))
            err(QStringLiteral("error: \"%1\" is the settings file's typed form; the code is what follows the "
                               "type prefix: --code %2\n")
                    .arg(text::printable(code), untyped));
        else
            err(
                QStringLiteral("error: --code takes a client code, letters and digits (at most 32), such as the "
                               "code= of the purchase link\n"));
        return kExitUsage;
    }
    // Stays empty when --cash is not given, and the rebate is then worked out from the item. It is
    // read before the store is opened, so a bad amount costs no database access.
    std::optional<std::int64_t> cash;
    if (o.contains(QStringLiteral("cash"))) {
        cash = yuanOption(o, "cash");
        if (!cash)
            return kExitUsage;
    }
    Store store = openStore(o);
    const std::optional<Item> item = store.item(o.value(QStringLiteral("item")));
    if (!item) {
        err(QStringLiteral("error: no item %1 in the catalogue\n")
                .arg(text::printable(o.value(QStringLiteral("item")))));
        return kExitFailure;
    }
    // A mistyped code can still be a plain one, and the credit would then go to a code nobody
    // uses. Asking for a trace of the code catches that; --new-code skips the question.
    if (!o.contains(QStringLiteral("new-code")) && !codeIsKnown(store, code, *item)) {
        err(QStringLiteral("error: the service has never seen the code %1 from a client (no purchase link of item "
                           "%2 followed with it, no account, no purchase); check the code, or give --new-code to "
                           "credit it all the same\n")
                .arg(code, item->id));
        return kExitFailure;
    }
    // An amount given by hand replaces the computed rebate altogether; it is not added to it.
    const std::int64_t fen = cash.value_or(money::rebate(item->priceFen, item->ratio));
    const std::int64_t id = store.addPurchase(code, *item, fen);
    // The number goes in first and cannot hold a place marker; the texts then follow in one pass.
    out(QStringLiteral("purchase %1 credited to %2: %3, %4 yuan\n")
            .arg(id)
            .arg(code, text::printable(item->name), money::yuan(fen)));
    return 0;
}

int pay(const QMap<QString, QString>& o)
{
    bool ok = false;
    const qlonglong id = o.value(QStringLiteral("withdrawal")).toLongLong(&ok);
    // Withdrawal numbers start at 1, so zero and negative numbers are refused as wrong usage
    // without a lookup.
    if (!ok || id < 1) {
        err(QStringLiteral("error: --withdrawal takes a withdrawal number\n"));
        return kExitUsage;
    }
    // A withdrawal already processed counts as success too, so repeating the command does not fail
    // a script; only an unknown number does. With no default case, the compiler can warn when a
    // result is added.
    switch (openStore(o).pay(id)) {
        case Store::PayResult::Paid:
            out(QStringLiteral("withdrawal %1 marked processed\n").arg(id));
            return 0;
        case Store::PayResult::AlreadyPaid:
            out(QStringLiteral("withdrawal %1 was already processed\n").arg(id));
            return 0;
        case Store::PayResult::NotFound:
            break;
    }
    err(QStringLiteral("error: no withdrawal %1\n").arg(id));
    return kExitFailure;
}

// Values are escaped (text::printable): a TAB or line break in a mail would
// forge rows, a terminal escape would act on the terminal.
int withdrawals(const QMap<QString, QString>& o)
{
    // One line per withdrawal without a heading, its columns parted by TABs in the order the
    // command's summary gives. Times are in the local time zone.
    for (const Withdrawal& w : openStore(o).allWithdrawals())
        out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                .arg(w.id)
                .arg(QDateTime::fromMSecsSinceEpoch(w.createdMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     text::printable(w.code), text::printable(w.mail), money::yuan(w.amountFen),
                     w.paid ? QStringLiteral("processed") : QStringLiteral("pending")));
    return 0;
}

int demo(const QMap<QString, QString>& o)
{
    // The fields are id, address, name, price in fen and ratio, so 1250 is a price of 12.50 yuan.
    // Each id is also the id= of its address, so a client that pastes the address finds the item.
    const Item items[] = {
        {QStringLiteral("10001"), QStringLiteral("http://item.taobao.com/item.htm?id=10001"),
         QStringLiteral("纯棉短袖T恤 男款"), 1250, 500},
        {QStringLiteral("10002"), QStringLiteral("http://item.taobao.com/item.htm?id=10002"),
         QStringLiteral("不锈钢保温杯 500毫升"), 6880, 800},
        {QStringLiteral("10003"), QStringLiteral("http://item.taobao.com/item.htm?id=10003"),
         QStringLiteral("无线蓝牙耳机，降噪版"), 19900, 1250},
        {QStringLiteral("10004"), QStringLiteral("http://item.taobao.com/item.htm?id=10004"),
         QStringLiteral("儿童绘本套装（全10册）"), 9990, 300},
    };
    Store store = openStore(o);
    for (const Item& item : items) {
        // Goes straight to the store, without the checks of catalogue add; entries added above
        // must meet those rules themselves.
        store.putItem(item);
        out(QStringLiteral("item %1 stored: %2 (%3)\n").arg(item.id, item.name, item.url));
    }
    return 0;
}

// The table is built at the first call and lives until the process ends, so runCommand may keep a
// pointer into it.
const QList<Command>& commands()
{
    // A new option has to be named in options or flags for the parser and described in usage and
    // optionHelp for the reader; nothing compares them. Defaults quoted in the help are plain text
    // and must be changed along with the code, such as the 90 days of --keep-clicks.
    static const QList<Command> table = {
        {.name = "serve",
         .usage =
             "serve [--listen HOST:PORT] [--limits on|off] [--trust-proxy ADDRESSES] [--db WHERE] [--db-pool N]\n"
             "      [--log FILE] [--max-connections N] [--idle-per-address N] [--lane-deadline S] [--drain-time S]\n"
             "      [--keep-clicks DAYS]",
         .summary = "answer the client over HTTP",
         .options = {QStringLiteral("listen"), QStringLiteral("limits"), QStringLiteral("trust-proxy"),
                     QStringLiteral("db"), QStringLiteral("db-pool"), QStringLiteral("log"),
                     QStringLiteral("max-connections"), QStringLiteral("idle-per-address"),
                     QStringLiteral("lane-deadline"), QStringLiteral("drain-time"), QStringLiteral("keep-clicks")},
         .optionHelp = "  --listen HOST:PORT   where to listen (default 127.0.0.1:8088; port 0 takes a free one;\n"
                       "                       an IPv6 host in brackets, such as [::1]:8088)\n"
                       "  --limits on|off      the per-client limits on connections, request rates and\n"
                       "                       logins (default on; off is for benchmarks only)\n"
                       "  --trust-proxy ADDRESSES  reverse proxies' numeric addresses or ranges, such as\n"
                       "                       127.0.0.1 or 10.0.0.0/8,::1: only their requests name their\n"
                       "                       client in X-Forwarded-For\n"
                       "  --db-pool N          database connections and threads (default 8; idle connections close)\n"
                       "  --log FILE           the request log (default: standard error); SIGHUP opens it again\n"
                       "  --max-connections N  connections at once (default and most: the descriptor limit\n"
                       "                       less a reserve); near it, the longest idle ones are closed\n"
                       "  --idle-per-address N  connections kept alive idle per client address (default 8)\n"
                       "  --lane-deadline S    work that waited longer for a thread is refused with 503\n"
                       "                       (default 5 seconds)\n"
                       "  --drain-time S       on SIGTERM, how long requests under way may take to be\n"
                       "                       answered (default 10 seconds)\n"
                       "  --keep-clicks DAYS   purchase-link clicks older than this are kept only as a count per\n"
                       "                       code and item (default 90)\n",
         .run = &serve},
        {.name = "catalogue add",
         .usage = "catalogue add --item ID --url ITEM-ADDRESS --name NAME --price YUAN --ratio PERCENT [--db WHERE]",
         .summary = "add or replace an item that earns a rebate",
         .options = {QStringLiteral("item"), QStringLiteral("url"), QStringLiteral("name"), QStringLiteral("price"),
                     QStringLiteral("ratio"), QStringLiteral("db")},
         .required = {QStringLiteral("item"), QStringLiteral("url"), QStringLiteral("name"), QStringLiteral("price"),
                      QStringLiteral("ratio")},
         .optionHelp = "  --item ID            the marketplace item id (the id= of its address)\n"
                       "  --url ITEM-ADDRESS   where purchase links send the buyer (http or https)\n"
                       "  --name NAME          the item name shown in the client\n"
                       "  --price YUAN         the price, such as 12.50\n"
                       "  --ratio PERCENT      the rebate ratio, such as 5 or 12.5\n",
         .run = &catalogueAdd},
        {.name = "credit",
         .usage = "credit --code CODE --item ID [--cash YUAN] [--new-code] [--db WHERE]",
         .summary = "credit a confirmed purchase to a client code",
         .options = {QStringLiteral("code"), QStringLiteral("item"), QStringLiteral("cash"), QStringLiteral("db")},
         .required = {QStringLiteral("code"), QStringLiteral("item")},
         .flags = {QStringLiteral("new-code")},
         .optionHelp = "  --code CODE          the client code the purchase link carried (its code=)\n"
                       "  --item ID            the item bought\n"
                       "  --cash YUAN          the rebate cash (default: price x ratio)\n"
                       "  --new-code           credit a code no client has used with this service yet\n",
         .run = &credit},
        {.name = "pay",
         .usage = "pay --withdrawal ID [--db WHERE]",
         .summary = "mark a withdrawal processed",
         .options = {QStringLiteral("withdrawal"), QStringLiteral("db")},
         .required = {QStringLiteral("withdrawal")},
         .optionHelp = "  --withdrawal ID      the withdrawal number (see the withdrawals command)\n",
         .run = &pay},
        {.name = "withdrawals",
         .usage = "withdrawals [--db WHERE]",
         .summary = "list all withdrawals: number, time, code, account, yuan, state",
         .options = {QStringLiteral("db")},
         .run = &withdrawals},
        {.name = "demo",
         .usage = "demo [--db WHERE]",
         .summary = "store a small demo catalogue",
         .options = {QStringLiteral("db")},
         .run = &demo},
    };
    return table;
}

QString usage(const Command& c)
{
    // The default location is put into the --db text first, and the result goes in with the other
    // texts in one pass, so a percent sign in any of them stays as it is.
    return QStringLiteral("usage: quorrin-service %1\n%2.\n\n%3")
        .arg(QLatin1String(c.usage), QLatin1String(c.summary),
             QLatin1String(c.optionHelp) + kDbHelp.arg(Store::defaultLocation()));
}

QString overview()
{
    QString text = QStringLiteral("usage: quorrin-service COMMAND [OPTIONS]\n\ncommands:\n");
    for (const Command& c : commands())
        text += QStringLiteral("  %1\n      %2\n").arg(QLatin1String(c.usage), QLatin1String(c.summary));
    text += QStringLiteral("\nEach command takes --help.\n");
    return text;
}

}  // namespace

int runCommand(const QStringList& args)
{
    // The same text serves two cases: asked for, it goes to standard output with exit code 0;
    // without arguments it is an error, on standard error with the usage code.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        (args.isEmpty() ? err : out)(overview());
        return args.isEmpty() ? kExitUsage : 0;
    }
    const Command* command = nullptr;
    qsizetype next = 0;
    // Runs through the whole table without stopping, so a later match would win. No name begins
    // with all the words of another, so at most one entry fits.
    for (const Command& c : commands()) {
        const QStringList words = QString::fromLatin1(c.name).split(QLatin1Char(' '));
        // For "catalogue add --item 10001" two words match and next becomes 2, where the options
        // begin. "catalogue" alone matches nothing.
        if (args.mid(0, words.size()) == words) {
            command = &c;
            next = words.size();
        }
    }
    if (!command) {
        // Cut to 80 characters so that a long command line does not bury the help after it.
        err(QStringLiteral("error: unknown command \"%1\"\n\n")
                .arg(text::printable(args.join(QLatin1Char(' ')).left(80))) +
            overview());
        return kExitUsage;
    }
    QMap<QString, QString> options;
    for (qsizetype i = next; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Help wins over options that are missing, as those are checked after the loop. An error
        // in an earlier argument still comes first.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            out(usage(*command));
            return 0;
        }
        // Anything without the two dashes becomes an empty name, which no table entry lists, so it
        // is refused below as unexpected.
        const QString name = arg.startsWith(QLatin1String("--")) ? arg.mid(2) : QString();
        // A flag takes no value, so the next argument is read as an option again. Giving it twice
        // does no harm, unlike an option with a value.
        if (command->flags.contains(name)) {
            options.insert(name, QString());
            continue;
        }
        if (!command->options.contains(name)) {
            err(QStringLiteral("error: unexpected \"%1\"\n\n").arg(text::printable(arg)) + usage(*command));
            return kExitUsage;
        }
        if (i + 1 >= args.size()) {
            err(QStringLiteral("error: --%1 needs a value\n\n").arg(name) + usage(*command));
            return kExitUsage;
        }
        // Refused rather than letting the last one win, since two amounts or codes on one line are
        // more likely a slip.
        if (options.contains(name)) {
            err(QStringLiteral("error: --%1 given twice\n").arg(name));
            return kExitUsage;
        }
        // Steps over the value, which is taken as it is even when it starts with dashes: in
        // "--name --help" the name is "--help" and no help is shown.
        options.insert(name, args[++i]);
    }
    // Only presence is tested; an empty value passes and is left to the command to judge.
    for (const QString& name : command->required)
        if (!options.contains(name)) {
            err(QStringLiteral("error: --%1 is required\n\n").arg(name) + usage(*command));
            return kExitUsage;
        }
    // Covers opening the store as well as working with it, so the commands need no handling of
    // their own. Other exceptions are not caught here.
    try {
        return command->run(options);
    } catch (const StoreError& e) {
        err(QStringLiteral("error: %1\n").arg(QString::fromStdString(e.what())));
        return kExitFailure;
    }
}

}  // namespace quorrin
