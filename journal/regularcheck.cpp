#include "journal/regularcheck.h"

#include "channel/servicechannel.h"
#include "journal/journalmatch.h"
#include "journal/journalnews.h"
#include "journal/journalstore.h"
#include "journal/pricewatch.h"
#include "journal/purchaselistpages.h"
#include "protocol/replies.h"
#include "protocol/requests.h"

#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <limits>
#include <memory>

namespace quorrin {

namespace {

// The journal's entries as a check needs them, and their side of the
// matching, made on a thread of its own (and read on a connection of its
// own, as a connection belongs to one thread).
class EntriesReading final {
public:
    EntriesReading(const QString& path, const QString& clientCode, const QList<CodeChange>& codeChanges)
        : thread_(QThread::create([this, path, clientCode, codeChanges] {
              entries_ = JournalStore::entriesOnOwnConnection(path, JournalStore::Fields::ForCheck);
              if (entries_)
                  matcher_.emplace(*entries_, clientCode, codeChanges);
          }))
    {
        thread_->start();
    }
    ~EntriesReading() { thread_->wait(); }
    EntriesReading(const EntriesReading&) = delete;
    EntriesReading& operator=(const EntriesReading&) = delete;

    // Waits for the read; false when it failed.
    bool wait()
    {
        thread_->wait();
        return entries_.has_value();
    }
    // The matcher once the read has ended well, without waiting; else null.
    // (QThread tells its end under its own lock, so what the thread wrote
    // is seen whole.)
    EntryMatcher* matcherIfRead() { return thread_->isFinished() && matcher_ ? &*matcher_ : nullptr; }
    // After a wait() that gave true.
    const QList<JournalEntry>& entries() const { return *entries_; }
    EntryMatcher& matcher() { return *matcher_; }

private:
    std::optional<QList<JournalEntry>> entries_;
    std::optional<EntryMatcher> matcher_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace

const RegularCheck::OptionName RegularCheck::kOnOption{QStringLiteral("regular_check"), QStringLiteral("remind")};
const RegularCheck::OptionName RegularCheck::kLastCheckOption{QStringLiteral("regular_check_last"),
                                                              QStringLiteral("remind_last_check")};
const RegularCheck::OptionName RegularCheck::kProcessedOption{QStringLiteral("regular_check_processed"),
                                                              QStringLiteral("remind_processed")};
const RegularCheck::OptionName RegularCheck::kCashOption{QStringLiteral("regular_check_cash"),
                                                         QStringLiteral("remind_cash")};

std::optional<QString> RegularCheck::option(const JournalStore& store, const OptionName& option)
{
    std::optional<QString> value = store.option(option.name);
    return value ? value : store.option(option.formerName);
}

std::optional<QString> RegularCheck::peekOption(const QString& path, const OptionName& option)
{
    std::optional<QString> value = JournalStore::peekOption(path, option.name);
    return value ? value : JournalStore::peekOption(path, option.formerName);
}

RegularCheck::RegularCheck(JournalStore& store, Hooks hooks, Timing timing, QObject* parent)
    : QObject(parent), store_(store), hooks_(std::move(hooks)), timing_(std::move(timing))
{
    channel_ = new ServiceChannel(this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
}

RegularCheck::~RegularCheck() = default;

QDateTime RegularCheck::lastCheck() const
{
    const std::optional<QString> kept = option(store_, kLastCheckOption);
    return kept ? QDateTime::fromString(*kept, Qt::ISODateWithMs).toUTC() : QDateTime();
}

QString RegularCheck::cash() const
{
    return option(store_, kCashOption).value_or(QString());
}

void RegularCheck::start()
{
    running_ = true;
    const QDateTime last = lastCheck();
    const qint64 since = last.isValid() ? last.msecsTo(timing_.now()) : timing_.periodMs;
    // A last check in the future (the clock was set back) counts as due.
    scheduleNext(since < 0 ? 0 : std::max<qint64>(0, timing_.periodMs - since));
}

void RegularCheck::stop()
{
    running_ = false;
    timer_.stop();
}

void RegularCheck::scheduleNext(qint64 inMs)
{
    if (!running_)
        return;
    // QTimer counts in int milliseconds: a period over 24 days waits in steps.
    timer_.start(static_cast<int>(std::min<qint64>(inMs, std::numeric_limits<int>::max())));
}

void RegularCheck::check()
{
    if (!running_ || checking_)
        return;
    // Not inside a handler's wait for its reply: that handler would go on
    // only once the whole check had ended.
    const QPointer<RegularCheck> alive(this);
    hooks_.whenNoHandlerRuns([alive] {
        if (alive)
            alive->checkNow();
    });
}

void RegularCheck::checkNow()
{
    if (!running_ || checking_)
        return;
    checking_ = true;
    const QPointer<RegularCheck> alive(this);
    const bool through = runCheck();
    if (!alive)
        return;
    checking_ = false;
    // Through or not, the next check comes a period later: a failure is
    // tried again then, quietly.
    scheduleNext(timing_.periodMs);
    emit checkEnded(through);
}

bool RegularCheck::runCheck()
{
    const QPointer<RegularCheck> alive(this);
    const QString code = hooks_.clientCode();
    // The code changes are few, read here; the entries are read on a
    // thread of their own while the pages come: the pages' reading mostly
    // waits on the network.
    const std::optional<QList<CodeChange>> codeChanges = store_.codeChanges();
    if (!codeChanges)
        return false;
    EntriesReading reading(store_.path(), code, *codeChanges);

    // Every page of the purchased-items list, read as the window's check
    // reads them; a stop ends the reading after the page it waits for. Each
    // page is only looked at (is it whole, its count) before the next is
    // asked for; its records are read, and matched once the entries are,
    // while the next reply is awaited.
    QList<ListRecord> records;                         // read, not yet matched
    QString fetched;                                   // the reply of the page read last
    std::optional<std::pair<qint32, QString>> unread;  // a page taken, its records not yet read
    const auto readRecords = [&] {
        if (unread) {
            appendListRecords(protocol::parsePurchasePage(unread->second, protocol::kMaxListRows), unread->first,
                              records);
            unread.reset();
        }
        if (EntryMatcher* matcher = reading.matcherIfRead()) {
            matcher->match(records);
            records.clear();  // freed now, in a wait, rather than after the last reply
        }
    };
    const QMetaObject::Connection meanwhile = connect(channel_, &ServiceChannel::requestSent, this, readRecords);
    const auto endMeanwhile = qScopeGuard([&meanwhile] { QObject::disconnect(meanwhile); });

    bool gone = false;
    const PurchaseListPages pages([&](qint32 page) -> std::optional<protocol::PurchasePage> {
        const std::optional<QString> reply = channel_->request(
            protocol::purchasePageRequest(code, [page] { return page; }), ConnectionForm::OwnConnection);
        gone = !alive;
        if (gone || !reply)
            return std::nullopt;
        fetched = *reply;
        return protocol::parsePurchasePage(fetched, 0);  // no record kept: whole or not, and the count
    });
    const PurchaseListPages::Outcome read = pages.readAll([&](qint32 page, qint32, const protocol::PurchasePage&) {
        readRecords();  // the page before, had its request's wait not come
        unread.emplace(page, std::move(fetched));
        return running_;
    });
    if (gone || read.end != PurchaseListPages::End::Complete)
        return false;
    const std::optional<QString> history =
        channel_->request(protocol::withdrawalsRequest(code), ConnectionForm::OwnConnection);
    if (!alive || !running_ || !history)
        return false;
    const protocol::Withdrawals withdrawals = protocol::parseWithdrawals(*history, protocol::kMaxListRows);
    if (withdrawals.shortRecord)
        return false;
    // The items the user watches for a lower price, each looked up as the
    // lookup button sends it, one at a time; none watched, none sent.
    WatchRound watched;
    const std::optional<QList<WatchedItem>> watchedItems = store_.watchedItems();
    if (watchedItems && !watchedItems->isEmpty()) {
        QStringList ids;
        for (const WatchedItem& w : *watchedItems)
            ids.append(w.itemId);
        const std::optional<QList<PriceReading>> kept = store_.readings(ids);
        if (kept) {
            const auto lookUp = [&](const QString& address) -> std::optional<QString> {
                const std::optional<QString> reply =
                    channel_->request(protocol::lookupRequest(address, code), ConnectionForm::OwnConnection);
                gone = !alive;
                return gone ? std::nullopt : reply;
            };
            watched = lookUpWatched(
                *watchedItems, *kept, lookUp, [&] { return !gone && running_; }, timing_.now());
            if (gone || !running_)
                return false;
        }
    }
    if (!reading.wait())
        return false;
    readRecords();
    const QList<JournalEntry>& before = reading.entries();

    const QList<JournalStatusUpdate> changed = changedStatuses(before, reading.matcher().updates());
    QList<JournalEntry> after = before;
    // A day's check changes few statuses, often none: then `after` stays a
    // shared copy, and no index is made.
    QHash<qint64, qsizetype> index;
    if (!changed.isEmpty())
        for (qsizetype i = 0; i < after.size(); ++i)
            index.insert(before[i].id, i);
    const QDateTime now = timing_.now();
    for (const JournalStatusUpdate& u : changed)
        applyStatus(after[index.value(u.entryId)], u, now);

    bool keptDays = false;
    const int days = store_.option(kOverdueDaysOption).value_or(QString()).toInt(&keptDays);
    const std::optional<QString> processedText = option(store_, kProcessedOption);
    std::optional<QStringList> processedBefore;
    if (processedText)
        processedBefore = processedText->isEmpty() ? QStringList() : processedText->split(u'\n');
    const JournalNews news = newsOf(before, after, lastCheck(), now, keptDays ? days : kDefaultOverdueDays,
                                    processedBefore, withdrawals.records);
    // The statuses, the watched items' readings and what this check
    // remembers, in one write.
    JournalStore::CheckWrite write;
    write.statuses = changed;
    write.options = {{kProcessedOption.name, processedKeys(withdrawals.records).join(u'\n')},
                     {kCashOption.name, withdrawals.withdrawable},
                     {kLastCheckOption.name, now.toUTC().toString(Qt::ISODateWithMs)}};
    write.readings = std::move(watched.readings);
    write.watches = std::move(watched.watches);
    write.at = now;
    if (!store_.writeCheck(write))
        return false;
    QStringList told = {newsText(news)};
    if (told.first().isEmpty())
        told.clear();
    for (const PriceAlert& alert : watched.alerts)
        told.append(alertText(alert));
    emit checked(told.join(u'\n'));
    return true;
}

}  // namespace quorrin
