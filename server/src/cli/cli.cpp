/*
 * Turns a list of argument words into one run of a command and an exit status. runCommand matches
 * the leading words against a static table, gathers the remaining ones into a name-to-text map,
 * checks them against that table entry, and calls the handler with the map. Handlers parse and
 * range-check their own values, print their own error messages, and open the store only once the
 * values they have checked so far are good; a StoreError they let through is reported in one
 * place. The serve command is the long-running one: it builds its settings, blocks signals before
 * it makes the store and the HTTP service, then waits for a stop signal while another thread
 * serves.
 */
#include "cli.h"

#include "actions.h"
#include "addressranges.h"
#include "httpservice.h"
#include "logfile.h"
#include "money.h"
#include "store.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace quorrin {
namespace {

// Status 2 means the command line itself was refused, by the parser or by a handler's value
// checks. Status 1 means the arguments were well formed but the work failed, such as an item not
// found, a log that cannot be opened or a store error.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

using Options = std::map<std::string, std::string, std::less<>>;

// Writes by length, so the text needs no terminating zero. The flush matters when stdout is a pipe
// or file and therefore fully buffered: without it the "listening" line would stay in the buffer
// while serve waits for signals.
void out(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
void err(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string dbHelp()
{
    return "  --db WHERE           a SQLite file, or postgresql://user@host:port/database\n"
           "                       (default: " +
           Store::defaultLocation() + ")\n";
}

// One command of the command line, as its table entry names it.
struct Command {
    // May be several words with one space between them, as in "catalogue add"; words() splits it
    // and each word must match one argument.
    const char* name = "";
    const char* usage = "";
    const char* summary = "";
    std::vector<std::string_view> options{};  // without the leading "--"; all take a value
    // Names listed here must be in options as well, because the parser accepts a value only for
    // names found there.
    std::vector<std::string_view> required{};
    // A flag is stored with an empty value, so handlers ask for it with has(), not value().
    std::vector<std::string_view> flags{};  // options without a value, present or not
    const char* optionHelp = "";
    int (*run)(const Options& options) = nullptr;
};

// True also for an option given with an empty value. The map's std::less<> comparator lets find
// take the string_view without building a string.
bool has(const Options& o, std::string_view name)
{
    return o.find(name) != o.end();
}

// The fallback stands in only for an option that is absent: one given as an empty string comes
// back empty and is left to the caller's checks.
std::string value(const Options& o, std::string_view name, std::string_view fallback = {})
{
    const auto found = o.find(name);
    return found == o.end() ? std::string(fallback) : found->second;
}

Store openStore(const Options& o)
{
    return Store(value(o, "db", Store::defaultLocation()));
}

// A number as the command line has always read it: blanks around it and a
// "+" allowed.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text)
{
    text = text::trimmed(text);
    // std::from_chars takes a leading "-" but no "+", so the plus is removed first. "+5" becomes
    // "5", while "+-5" keeps its plus and fails below instead of passing as -5.
    if (text.starts_with('+') && !text.starts_with("+-"))
        text.remove_prefix(1);
    Number n{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be used up, so "12x" is refused though from_chars reads 12 from it. A
    // number too large for the type sets error and is refused too.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

// Prints the message itself, so a caller that gets nothing back only has to return kExitUsage. An
// absent option reads as empty text.
std::optional<std::int64_t> yuanOption(const Options& o, const char* name)
{
    const auto amount = money::parseYuan(value(o, name));
    if (!amount)
        err(std::string("error: --") + name + " must be an amount in yuan such as 12.50\n");
    return amount;
}

struct ListenAddress {
    std::string host;  // without brackets
    int port = 0;
    std::string shown;  // as given, for messages
};

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8088" gives shown
// "[::1]", host "::1" and port 8088. Port 0 is let through; serve then prints the port that bind
// reports.
std::optional<ListenAddress> listenOption(const Options& o)
{
    const std::string listen = value(o, "listen", "127.0.0.1:8088");
    const std::size_t colon = listen.rfind(':');
    // A colon at position 0 means there is no host, so ":8088" is refused here along with text
    // that has no colon at all.
    const std::optional<int> port = colon != std::string::npos && colon > 0
                                        ? parseNumber<int>(std::string_view(listen).substr(colon + 1))
                                        : std::nullopt;
    if (!port || *port < 0 || *port > 65535) {
        err("error: --listen takes HOST:PORT, such as 127.0.0.1:8088\n");
        return std::nullopt;
    }
    const std::string shown = listen.substr(0, colon);
    std::string host = shown;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return ListenAddress{host, *port, shown};
}

// A whole number option from lowest to highest; fallback when not given.
std::optional<int> numberOption(const Options& o, const char* name, int lowest, int highest, int fallback,
                                const char* what)
{
    // The fallback is returned without a range check. serveSettings relies on this for
    // max-connections, where 0 lies below the lowest allowed value of 4 and so can only mean "not
    // given".
    if (!has(o, name))
        return fallback;
    const std::optional<int> number = parseNumber<int>(value(o, name));
    // A number that does not fit an int already failed in parseNumber, so it gets the same range
    // message as one just outside the limits.
    if (!number || *number < lowest || *number > highest) {
        err(std::string("error: --") + name + " takes " + what + " from " + std::to_string(lowest) + " to " +
            std::to_string(highest) + "\n");
        return std::nullopt;
    }
    return number;
}

// A time in seconds, such as 10 or 0.5.
std::optional<std::chrono::milliseconds> secondsOption(const Options& o, const char* name,
                                                       std::chrono::milliseconds fallback)
{
    if (!has(o, name))
        return fallback;
    const std::optional<double> seconds = parseNumber<double>(value(o, name));
    // Written as a negated "in range" test because from_chars also reads "nan": every comparison
    // with NaN is false, so the negation refuses it, where "below or above" would let it pass. The
    // lower bound keeps the result at one millisecond or more.
    if (!seconds || !(*seconds >= 0.001 && *seconds <= 3600)) {
        err(std::string("error: --") + name + " takes seconds, from 0.001 to 3600, such as 10 or 0.5\n");
        return std::nullopt;
    }
    // Fractions of a millisecond are cut off: 0.5 gives 500, and 1.0009 gives 1000.
    return std::chrono::milliseconds(static_cast<long long>(*seconds * 1000));
}

// Each connection is a descriptor: takes all the system allows, and gives
// how many there are.
rlim_t raiseFileLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 1024;
    // A process may raise its soft limit up to the hard one without privileges. The limit is read
    // again afterwards, so the returned value is the one in force even if the raise was refused.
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

// What serve needs beyond the listen address and the database location. The default values held in
// these members also serve as fallbacks for options that are not given.
struct ServeSettings {
    ServiceOptions service;
    StoreOptions pool;
    std::string log;  // empty: standard error
    std::chrono::milliseconds drainTime{10000};
};

// Gives nothing after printing at least one message. It also raises the process's descriptor
// limit, since the connection budget is worked out from it.
std::optional<ServeSettings> serveSettings(const Options& o)
{
    ServeSettings s;
    const std::string limits = value(o, "limits", "on");
    if (limits != "on" && limits != "off") {
        err("error: --limits takes on or off\n");
        return std::nullopt;
    }
    s.service.limits = limits == "on";
    if (has(o, "trust-proxy")) {
        std::string why;
        // A list that parses but holds no address is refused as well; why is then not used and the
        // message says "none given".
        const auto proxies = AddressRanges::parse(value(o, "trust-proxy"), &why);
        if (!proxies || proxies->empty()) {
            err("error: --trust-proxy takes numeric addresses or ranges, separated by commas: " +
                text::printable(proxies ? "none given" : why) + "\n");
            return std::nullopt;
        }
        s.service.trustProxy = *proxies;
    }
    // These options are all read before any result is tested, so a command line with several bad
    // values gets a message for each of them in one run.
    const std::optional<int> pool = numberOption(o, "db-pool", 1, 64, s.pool.poolSize, "a number of connections");
    const std::optional<int> connections =
        numberOption(o, "max-connections", 4, 1'000'000, 0, "a number of connections");
    const std::optional<int> idle =
        numberOption(o, "idle-per-address", 0, 100'000, s.service.idlePerAddress, "a number of connections");
    const std::optional<int> prefix =
        numberOption(o, "ipv6-prefix", 16, 128, static_cast<int>(s.service.ipv6Prefix), "a number of bits");
    const auto deadline = secondsOption(o, "lane-deadline", s.service.laneDeadline);
    const auto drain = secondsOption(o, "drain-time", s.drainTime);
    const std::optional<int> keepClicks = numberOption(o, "keep-clicks", 1, 36500, 90, "a number of days");
    const std::optional<int> keepUnused = numberOption(o, "keep-unused-codes", 1, 36500, 180, "a number of days");
    // The option counts MiB while the setting counts bytes, hence the shift by 20 for the fallback
    // and back again below.
    const std::optional<int> requestMemory = numberOption(
        o, "request-memory", 1, 1'000'000, static_cast<int>(s.service.requestMemory >> 20), "a number of MiB");
    if (!pool || !connections || !idle || !prefix || !deadline || !drain || !keepClicks || !keepUnused ||
        !requestMemory)
        return std::nullopt;
    // Widened before the shift: the largest allowed value, 1,000,000 MiB, would overflow an int
    // when turned into bytes.
    s.service.requestMemory = static_cast<std::size_t>(*requestMemory) << 20;
    // Days become hours: 90 gives 2160. The upper limit of 36500 days gives 876,000, well within
    // an int.
    s.pool.keepClicks = std::chrono::hours(24 * *keepClicks);
    s.pool.keepUnusedCodes = std::chrono::hours(24 * *keepUnused);
    s.pool.poolSize = *pool;
    // The same number sets both the connection pool and the database threads, so that each such
    // thread can have a connection.
    s.service.databaseThreads = *pool;
    s.service.idlePerAddress = *idle;
    s.service.ipv6Prefix = static_cast<unsigned>(*prefix);
    s.service.laneDeadline = *deadline;
    s.drainTime = *drain;
    // The connection budget stays below the descriptor limit.
    const rlim_t files = raiseFileLimit();
    // With a limit of 1024 descriptors and a pool of 8, 1024 - 128 - 8 leaves 888 connections.
    // rlim_t is unsigned, so the comparison comes first: a small limit would wrap round to a huge
    // budget. The clamp also brings an unlimited value down to 1,000,000 before the cast to int.
    const int fromFiles = static_cast<int>(std::clamp<rlim_t>(
        files > static_cast<rlim_t>(kReservedFiles + *pool) ? files - kReservedFiles - *pool : 4, 4, 1'000'000));
    // An explicit --max-connections can lower the budget but not lift it: 2000 asked for with 888
    // available gives 888.
    s.service.connections = *connections > 0 ? std::min(*connections, fromFiles) : fromFiles;
    s.log = value(o, "log");
    return s;
}

// The signals this process takes in its own thread (sigwait): blocked before
// any other thread starts, so that none of those takes them. A reader of the
// log pipe gone is a failed write, not an end.
sigset_t takeSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    // The same set is blocked here and handed to sigwait later. A signal that arrives in between
    // stays pending until waitForStop asks for it, so an early SIGTERM is not lost.
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGINT);
    sigaddset(&taken, SIGTERM);
    sigaddset(&taken, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    return taken;
}

// Until SIGINT or SIGTERM; SIGHUP opens the log file again (after a rotation).
void waitForStop(const sigset_t& taken, LogFile& log)
{
    for (;;) {
        int received = 0;
        // A failed sigwait delivers no signal, so received must not be looked at; the wait starts
        // over.
        if (sigwait(&taken, &received) != 0)
            continue;
        if (received != SIGHUP)
            return;
        std::string why;
        // A failed reopen is only reported. The loop goes on waiting and the service keeps
        // running.
        if (!log.reopen(&why))
            err("quorrin-service: cannot open the log again: " + text::printable(why) + "\n");
    }
}

// The order of steps matters. Settings and log come first, so that their errors end the command
// before the database is opened. Signals are blocked before the store and the service exist,
// because threads inherit the mask of the thread that starts them. The service is declared after
// the log and the store it uses, so it is destroyed before them.
int serve(const Options& o)
{
    const std::optional<ListenAddress> listen = listenOption(o);
    if (!listen)
        return kExitUsage;
    const std::optional<ServeSettings> settings = serveSettings(o);
    if (!settings)
        return kExitUsage;
    LogFile log(settings->log);
    std::string why;
    if (!log.open(&why)) {
        err("error: cannot open the log: " + text::printable(why) + "\n");
        return kExitFailure;
    }
    const sigset_t taken = takeSignals();

    Store store(value(o, "db", Store::defaultLocation()), settings->pool);
    if (store.isReadOnly())
        err("quorrin-service: the database is read-only: reads are answered, writes get an error reply\n");
    HttpService service(
        store, [&log](const std::string& line) { log.write(line); }, settings->service);
    // Binding happens before the server thread starts, so a port in use is reported here with a
    // failure status. The result is the port actually bound, which differs from the one asked for
    // when that was 0.
    const int bound = service.bind(listen->host, listen->port);
    if (bound < 0) {
        err("error: cannot listen on " + text::printable(listen->shown) + ":" + std::to_string(listen->port) + "\n");
        return kExitFailure;
    }
    out("quorrin-service listening on http://" + listen->shown + ":" + std::to_string(bound) + "\n");
    // The service runs in a thread of its own because this one stays in sigwait.
    std::thread server([&service] { service.run(); });
    waitForStop(taken, log);
    // Requests under way are answered before the end.
    service.drain(settings->drainTime);
    // The join must come before server goes out of scope: destroying a thread that is still
    // joinable ends the process. It also means the count of dropped lines is read after run has
    // returned.
    server.join();
    if (log.dropped() > 0)
        err("quorrin-service: " + std::to_string(log.dropped()) + " log lines could not be written\n");
    out("quorrin-service stopped\n");
    return 0;
}

// An absolute http or https address with a host, written as strict URL
// syntax has it: no blanks, no characters that must be escaped, every "%"
// the start of an escape. Characters beyond ASCII may stand as they are.
bool isWebAddress(std::string_view address)
{
    const auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    for (std::size_t i = 0; i < address.size(); ++i) {
        // Unsigned, so that bytes of 0x80 and above, as in UTF-8 text, do not turn negative and
        // get caught by the control-character test.
        const auto c = static_cast<unsigned char>(address[i]);
        if (c <= 0x20 || c == 0x7F ||
            std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
        // Both digits must lie inside the text: an address ending in "%4" is refused before
        // address[i + 2] would be read past the end.
        if (c == '%' && (i + 2 >= address.size() || !isHex(address[i + 1]) || !isHex(address[i + 2])))
            return false;
    }
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme(address.substr(0, colon));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if ((scheme != "http" && scheme != "https") || address.substr(colon + 1, 2) != "//")
        return false;
    std::string_view authority = address.substr(colon + 3);
    // The authority runs to the first "/", "?" or "#". If none is there, find_first_of gives npos
    // and substr keeps everything.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // User information ends at the last "@" and is dropped, so "user@" with nothing behind it
    // leaves an empty host and is refused below.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // A bracketed host holds colons of its own, so the port is looked for only after the closing
    // bracket: "[::1]:8080" gives host "::1", rest ":8080" and port "8080". Anything else after
    // the bracket is refused. The host is checked for its characters only, not as a well-formed
    // IPv6 address.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return false;
        port = rest.empty() ? rest : rest.substr(1);
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return false;
    } else {
        const std::size_t portColon = authority.rfind(':');
        if (portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
        }
        if (host.find_first_of("[]") != std::string_view::npos)
            return false;
    }
    if (host.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    return port.empty() || std::stoi(std::string(port)) <= 65535;
}

// Every value is checked before the store is opened, so a refused command leaves the database
// untouched.
int catalogueAdd(const Options& o)
{
    const std::string id = value(o, "item");
    const std::string address = value(o, "url");
    const std::string name = value(o, "name");
    if (!isItemId(id)) {
        err("error: --item takes letters, digits, \"-\" and \"_\" (at most 40)\n");
        return kExitUsage;
    }
    if (!isWebAddress(address)) {
        err("error: --url must be an http or https address\n");
        return kExitUsage;
    }
    // Trimming serves only to find a name made of blanks; the name is stored with the blanks it
    // was given.
    if (text::trimmed(name).empty() || text::length(name) > 200) {
        err("error: --name must not be empty (at most 200 characters)\n");
        return kExitUsage;
    }
    const auto price = yuanOption(o, "price");
    if (!price)
        return kExitUsage;
    const auto ratio = money::parsePercent(value(o, "ratio"));
    if (!ratio) {
        err("error: --ratio must be a percentage from 0 to 100, such as 5 or 12.5\n");
        return kExitUsage;
    }
    const Item item{id, address, name, *price, *ratio};
    openStore(o).putItem(item);
    out("item " + id + " stored: " + text::printable(name) + ", " + money::yuan(item.priceFen) + " yuan, " +
        money::percent(item.ratio) + "%\n");
    return 0;
}

// Whether a client has used the code: it followed a purchase link of the
// item, or has an account, a purchase or an Alipay account on record.
bool codeIsKnown(Store& store, const std::string& c, const Item& item)
{
    // Stops at the first record found. Only the click count is tied to the given item; an account,
    // a purchase or an Alipay account counts whatever the item.
    return store.clickCount(item.id, c) > 0 || store.codeHasAccount(c) || store.purchaseCount(c) > 0 ||
           !store.alipay(c).empty();
}

// Checks the code and the cash amount first, then opens the store to look up the item and the
// code, and writes the purchase last, so each refusal leaves no purchase behind.
int credit(const Options& o)
{
    const std::string code = value(o, "code");
    if (!isPlainCode(code)) {
        // The settings file keeps the code with its type in front ("sz:").
        const std::size_t colon = code.find(':');
        // For "sz:abc" this is "abc". The hint below is given only if that remainder is itself a
        // valid code, so the command line it suggests passes this check.
        const std::string untyped = colon == std::string::npos ? std::string() : code.substr(colon + 1);
        if (colon != std::string::npos && isPlainCode(untyped))
            err("error: \"" + text::printable(code) +
                "\" is the settings file's typed form; the code is what follows the type prefix: --code " + untyped +
                "\n");
        else
            err("error: --code takes a client code, letters and digits (at most 32), such as the "
                "code= of the purchase link\n");
        return kExitUsage;
    }
    std::optional<std::int64_t> cash;
    if (has(o, "cash")) {
        cash = yuanOption(o, "cash");
        if (!cash)
            return kExitUsage;
    }
    Store store = openStore(o);
    const std::optional<Item> item = store.item(value(o, "item"));
    if (!item) {
        err("error: no item " + text::printable(value(o, "item")) + " in the catalogue\n");
        return kExitFailure;
    }
    // Guards against a mistyped code, which would credit a purchase to nobody. With --new-code the
    // lookup is skipped altogether.
    if (!has(o, "new-code") && !codeIsKnown(store, code, *item)) {
        err("error: the service has never seen the code " + code + " from a client (no purchase link of item " +
            item->id +
            " followed with it, no account, no purchase); check the code, or give --new-code to credit it all the "
            "same\n");
        return kExitFailure;
    }
    // A given --cash replaces the computed rebate. Without it, 100.00 yuan at 5 percent, for
    // example, gives 500 fen.
    const std::int64_t fen = cash.value_or(money::rebate(item->priceFen, item->ratio));
    const std::int64_t id = store.addPurchase(code, *item, fen);
    out("purchase " + std::to_string(id) + " credited to " + code + ": " + text::printable(item->name) + ", " +
        money::yuan(fen) + " yuan\n");
    return 0;
}

int pay(const Options& o)
{
    const std::optional<long long> number = parseNumber<long long>(value(o, "withdrawal"));
    if (!number || *number < 1) {
        err("error: --withdrawal takes a withdrawal number\n");
        return kExitUsage;
    }
    const std::int64_t id = *number;
    // A withdrawal that was already processed also gives status 0, so repeating the command is no
    // failure to a calling script. Only NotFound leaves the switch and reaches the error below.
    switch (openStore(o).pay(id)) {
        case Store::PayResult::Paid:
            out("withdrawal " + std::to_string(id) + " marked processed\n");
            return 0;
        case Store::PayResult::AlreadyPaid:
            out("withdrawal " + std::to_string(id) + " was already processed\n");
            return 0;
        case Store::PayResult::NotFound:
            break;
    }
    err("error: no withdrawal " + std::to_string(id) + "\n");
    return kExitFailure;
}

// Values are escaped (text::printable): a TAB or line break in a mail would
// forge rows, a terminal escape would act on the terminal.
int withdrawals(const Options& o)
{
    // One line per withdrawal with six TAB-separated columns, in the order the command's summary
    // names them. With no withdrawals nothing is printed and the status is still 0.
    for (const Withdrawal& w : openStore(o).allWithdrawals())
        out(std::to_string(w.id) + "\t" + text::localTime(w.createdMs) + "\t" + text::printable(w.code) + "\t" +
            text::printable(w.mail) + "\t" + money::yuan(w.amountFen) + "\t" + (w.paid ? "processed" : "pending") +
            "\n");
    return 0;
}

int demo(const Options& o)
{
    // Prices are in fen: 6880 is 68.80 yuan.
    const Item items[] = {
        {"10001", "http://item.taobao.com/item.htm?id=10001", "纯棉短袖T恤 男款", 1250, 500},
        {"10002", "http://item.taobao.com/item.htm?id=10002", "不锈钢保温杯 500毫升", 6880, 800},
        {"10003", "http://item.taobao.com/item.htm?id=10003", "无线蓝牙耳机，降噪版", 19900, 1250},
        {"10004", "http://item.taobao.com/item.htm?id=10004", "儿童绘本套装（全10册）", 9990, 300},
    };
    Store store = openStore(o);
    for (const Item& item : items) {
        store.putItem(item);
        out("item " + item.id + " stored: " + item.name + " (" + item.url + ")\n");
    }
    return 0;
}

// The table is built on the first call and lives until the program ends, so runCommand may keep a
// pointer to an entry. An option a handler reads must be listed in its entry, or the parser
// refuses it before the handler runs.
const std::vector<Command>& commands()
{
    // Designated initializers must follow the order of the members in Command. Members left out
    // keep their empty defaults, so a command without required options or flags just omits them.
    static const std::vector<Command> table = {
        {.name = "serve",
         .usage = "serve [--listen HOST:PORT] [--limits on|off] [--trust-proxy ADDRESSES] [--db WHERE] [--db-pool N]\n"
                  "      [--log FILE] [--max-connections N] [--idle-per-address N] [--ipv6-prefix BITS]\n"
                  "      [--lane-deadline S] [--drain-time S] [--keep-clicks DAYS] [--keep-unused-codes DAYS]\n"
                  "      [--request-memory MIB]",
         .summary = "answer the client over HTTP",
         .options = {"listen", "limits", "trust-proxy", "db", "db-pool", "log", "max-connections", "idle-per-address",
                     "ipv6-prefix", "lane-deadline", "drain-time", "keep-clicks", "keep-unused-codes",
                     "request-memory"},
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
                       "  --ipv6-prefix BITS   the per-address limits count an IPv6 client by the network of\n"
                       "                       this many leading bits (default 64), an IPv4 one by its address\n"
                       "  --lane-deadline S    work that waited longer for a thread is refused with 503\n"
                       "                       (default 5 seconds)\n"
                       "  --drain-time S       on SIGTERM, how long requests under way may take to be\n"
                       "                       answered (default 10 seconds)\n"
                       "  --keep-clicks DAYS   purchase-link clicks older than this are kept only as a count per\n"
                       "                       code and item (default 90)\n"
                       "  --keep-unused-codes DAYS  a client code that never gained a purchase, an account or a\n"
                       "                       withdrawal is forgotten (its Alipay account, its click counts)\n"
                       "                       once unused this long (default 180)\n"
                       "  --request-memory MIB  the memory requests not yet whole may hold, in all (default\n"
                       "                       64); past it the longest waiting of them are closed\n",
         .run = &serve},
        {.name = "catalogue add",
         .usage = "catalogue add --item ID --url ITEM-ADDRESS --name NAME --price YUAN --ratio PERCENT [--db WHERE]",
         .summary = "add or replace an item that earns a rebate",
         .options = {"item", "url", "name", "price", "ratio", "db"},
         .required = {"item", "url", "name", "price", "ratio"},
         .optionHelp = "  --item ID            the marketplace item id (the id= of its address)\n"
                       "  --url ITEM-ADDRESS   where purchase links send the buyer (http or https)\n"
                       "  --name NAME          the item name shown in the client\n"
                       "  --price YUAN         the price, such as 12.50\n"
                       "  --ratio PERCENT      the rebate ratio, such as 5 or 12.5\n",
         .run = &catalogueAdd},
        {.name = "credit",
         .usage = "credit --code CODE --item ID [--cash YUAN] [--new-code] [--db WHERE]",
         .summary = "credit a confirmed purchase to a client code",
         .options = {"code", "item", "cash", "db"},
         .required = {"code", "item"},
         .flags = {"new-code"},
         .optionHelp = "  --code CODE          the client code the purchase link carried (its code=)\n"
                       "  --item ID            the item bought\n"
                       "  --cash YUAN          the rebate cash (default: price x ratio)\n"
                       "  --new-code           credit a code no client has used with this service yet\n",
         .run = &credit},
        {.name = "pay",
         .usage = "pay --withdrawal ID [--db WHERE]",
         .summary = "mark a withdrawal processed",
         .options = {"withdrawal", "db"},
         .required = {"withdrawal"},
         .optionHelp = "  --withdrawal ID      the withdrawal number (see the withdrawals command)\n",
         .run = &pay},
        {.name = "withdrawals",
         .usage = "withdrawals [--db WHERE]",
         .summary = "list all withdrawals: number, time, code, account, yuan, state",
         .options = {"db"},
         .run = &withdrawals},
        {.name = "demo",
         .usage = "demo [--db WHERE]",
         .summary = "store a small demo catalogue",
         .options = {"db"},
         .run = &demo},
    };
    return table;
}

// Adds the --db help to every command's text, which fits because each table entry lists "db" among
// its options. A command that takes no database would need this changed.
std::string usage(const Command& c)
{
    return std::string("usage: quorrin-service ") + c.usage + "\n" + c.summary + ".\n\n" + c.optionHelp + dbHelp();
}

std::string overview()
{
    std::string text = "usage: quorrin-service COMMAND [OPTIONS]\n\ncommands:\n";
    for (const Command& c : commands())
        text += std::string("  ") + c.usage + "\n      " + c.summary + "\n";
    text += "\nEach command takes --help.\n";
    return text;
}

// The words of a command's name.
std::vector<std::string_view> words(std::string_view name)
{
    std::vector<std::string_view> out;
    // Cuts off one word per turn and leaves the last for after the loop: "catalogue add" gives
    // "catalogue", then "add". The views point into the name passed in, so they are valid only as
    // long as it is.
    for (std::size_t space = name.find(' '); space != std::string_view::npos; space = name.find(' ')) {
        out.push_back(name.substr(0, space));
        name.remove_prefix(space + 1);
    }
    out.push_back(name);
    return out;
}

bool contains(const std::vector<std::string_view>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Finds the command, reads its options, checks the required ones and runs it, in that order. A
// handler is therefore called only with names its table entry allows and with all its required
// ones present, though their values are still unchecked.
int runCommand(const std::vector<std::string>& args)
{
    // The same text is an error when no command was given, on stderr with status 2, and an answer
    // when help was asked for, on stdout with status 0.
    if (args.empty() || args.front() == "--help" || args.front() == "-h") {
        (args.empty() ? err : out)(overview());
        return args.empty() ? kExitUsage : 0;
    }
    const Command* command = nullptr;
    std::size_t next = 0;
    for (const Command& c : commands()) {
        const std::vector<std::string_view> name = words(c.name);
        // The size is compared first because std::equal reads as many arguments as the name has
        // words. "catalogue" alone therefore matches nothing and is reported as unknown.
        if (args.size() >= name.size() && std::equal(name.begin(), name.end(), args.begin())) {
            command = &c;
            next = name.size();
        }
    }
    if (!command) {
        std::string given;
        for (std::size_t i = 0; i < args.size(); ++i)
            given += (i > 0 ? " " : "") + args[i];
        err("error: unknown command \"" + text::printable(text::left(given, 80)) + "\"\n\n" + overview());
        return kExitUsage;
    }
    Options options;
    for (std::size_t i = next; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help is answered as soon as it is reached, before required options are checked, so
        // "credit --help" works by itself. A wrong argument further left is reported first.
        if (arg == "--help" || arg == "-h") {
            out(usage(*command));
            return 0;
        }
        // An argument without the leading "--" gets an empty name, which is in neither list, so it
        // ends as unexpected.
        const std::string name = arg.starts_with("--") ? arg.substr(2) : std::string();
        if (contains(command->flags, name)) {
            // emplace leaves an existing entry alone, so a flag given twice has no further effect,
            // unlike an option with a value.
            options.emplace(name, std::string());
            continue;
        }
        if (!contains(command->options, name)) {
            err("error: unexpected \"" + text::printable(arg) + "\"\n\n" + usage(*command));
            return kExitUsage;
        }
        if (i + 1 >= args.size()) {
            err("error: --" + name + " needs a value\n\n" + usage(*command));
            return kExitUsage;
        }
        if (has(options, name)) {
            err("error: --" + name + " given twice\n");
            return kExitUsage;
        }
        // Takes the next argument as the value whatever it looks like, even with a leading "--",
        // and moves past it so that it is not read as an option.
        options.emplace(name, args[++i]);
    }
    // Checked after the loop, since options may come in any order. Only presence counts here: an
    // empty value passes and is left to the handler.
    for (const std::string_view name : command->required)
        if (!has(options, name)) {
            err("error: --" + std::string(name) + " is required\n\n" + usage(*command));
            return kExitUsage;
        }
    // Handlers do not catch store errors themselves; a database that cannot be opened or a failed
    // write ends here as one line on stderr and status 1. Exceptions of other types are not
    // caught.
    try {
        return command->run(options);
    } catch (const StoreError& e) {
        err(std::string("error: ") + e.what() + "\n");
        return kExitFailure;
    }
}

}  // namespace quorrin
