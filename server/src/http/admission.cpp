#include "admission.h"

#include "connection.h"
#include "memory.h"

#include <algorithm>

namespace quorrin {

Admission::Admission(ConnectionLimits l, size_t loops) : limits(std::move(l))
{
    for (size_t i = 0; i < loops; ++i) {
        waitingLists.push_back(std::make_unique<WaitingList>());
        unfinishedLists.push_back(std::make_unique<WaitingList>());
    }
}

bool Admission::admit(const std::string& address, bool capped, int* crowded)
{
    const int now = open.fetch_add(1) + 1;
    if (now > limits.connections) {
        countClosed();
        return false;
    }
    if (capped && limits.connectionsPerAddress > 0) {
        const std::lock_guard<std::mutex> guard(addressLock);
        int& mine = perAddress[address];
        if (mine >= limits.connectionsPerAddress) {
            if (mine == 0)
                perAddress.erase(address);
            countClosed();
            return false;
        }
        ++mine;
    }
    if (now > crowd.load(std::memory_order_relaxed)) {
        const std::lock_guard<std::mutex> guard(crowdLock);
        if (now > crowd) {
            crowd = now;
            if (now >= kTrimAfter)
                trimAt = now / 4;
        }
    }
    const int roomFrom = limits.connections - std::max(1, limits.connections / 8);
    // Those already told to close make room already: counting them again
    // would close more than the room needs, the newest at last.
    *crowded = std::min(now - closing.load() - roomFrom, 64);
    return true;
}

void Admission::release(const std::string& address, bool capped, bool closedForRoom)
{
    if (closedForRoom)
        closing.fetch_sub(1);
    if (capped && limits.connectionsPerAddress > 0) {
        const std::lock_guard<std::mutex> guard(addressLock);
        if (const auto it = perAddress.find(address); it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
    }
    countClosed();
}

void Admission::countClosed()
{
    const int now = open.fetch_sub(1) - 1;
    // As a crowd goes, its buffers go back to the system (at a quarter
    // of it, a quarter of that, ..., none): the allocator would keep
    // them for the next one.
    if (now <= trimAt.load(std::memory_order_relaxed)) {
        bool trim = false;
        {
            const std::lock_guard<std::mutex> guard(crowdLock);
            if (trimAt >= 0 && now <= trimAt) {
                trim = true;
                trimAt = now > 0 ? now / 4 : -1;
                crowd = now;
            }
        }
        if (trim)
            giveMemoryBack();
    }
    if (now == 0 && draining) {
        const std::lock_guard<std::mutex> guard(drainLock);
        allClosed.notify_all();
    }
}

bool Admission::mayKeep(const std::string& address, bool capped)
{
    if (draining)
        return false;
    if (limits.idlePerAddress <= 0 || !capped)
        return true;
    const std::lock_guard<std::mutex> guard(addressLock);
    const auto it = keptPerAddress.find(address);
    return it == keptPerAddress.end() || it->second < limits.idlePerAddress;
}

void Admission::waitAllClosed(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(drainLock);
    allClosed.wait_for(guard, timeout, [this] { return open == 0; });
}

bool Admission::startWaiting(const std::shared_ptr<Connection>& c, bool kept)
{
    // Replies racing each other may all have been told they may keep their
    // connection: the cap holds here.
    const bool counted = kept && limits.idlePerAddress > 0 && c->capped();
    if (counted) {
        const std::lock_guard<std::mutex> guard(addressLock);
        int& mine = keptPerAddress[c->limitKey()];
        if (mine >= limits.idlePerAddress)
            return false;
        ++mine;
    }
    {
        // A drain that has begun sweeps the lists after setting its flag:
        // one added now is either swept or sees the flag.
        const std::lock_guard<std::mutex> guard(c->waitingList.lock);
        if (!draining) {
            c->waitingAt = c->waitingList.list.insert(c->waitingList.list.end(),
                                                      Waiting{c.get(), c, counted, std::chrono::steady_clock::now()});
            return true;
        }
    }
    if (counted)
        uncountKept(c->limitKey());
    return false;
}

void Admission::uncountKept(const std::string& address)
{
    const std::lock_guard<std::mutex> guard(addressLock);
    if (const auto it = keptPerAddress.find(address); it != keptPerAddress.end() && --it->second <= 0)
        keptPerAddress.erase(it);
}

void Admission::stopWaiting(Connection& c)
{
    bool counted = false;
    {
        const std::lock_guard<std::mutex> guard(c.waitingList.lock);
        if (!c.waitingAt)
            return;
        counted = (*c.waitingAt)->keptCounted;
        c.waitingList.list.erase(*c.waitingAt);
        c.waitingAt.reset();
    }
    if (counted)
        uncountKept(c.limitKey());
}

Admission::WaitingList* Admission::longestWaiting(const std::vector<std::unique_ptr<WaitingList>>& lists)
{
    // The longest waiting of all is at the front of one of the lists.
    WaitingList* oldest = nullptr;
    for (const auto& w : lists)
        if (!w->list.empty() && (!oldest || w->list.front().since < oldest->list.front().since))
            oldest = w.get();
    return oldest;
}

void Admission::closeForRoom(std::shared_ptr<Connection> c, std::vector<std::shared_ptr<Connection>>& closingNow)
{
    if (!c->closedForRoom.exchange(true))
        closing.fetch_add(1);
    closingNow.push_back(std::move(c));
}

void Admission::closeLongestWaiting(size_t count)
{
    std::vector<std::shared_ptr<Connection>> closingNow;
    {
        // Always taken in the same order, and by nobody else more than one;
        // the address lock only ever after a list's.
        std::vector<std::unique_lock<std::mutex>> guards;
        for (const auto& w : waitingLists)
            guards.emplace_back(w->lock);
        while (count-- > 0) {
            WaitingList* oldest = longestWaiting(waitingLists);
            if (!oldest)
                break;
            Waiting& w = oldest->list.front();
            w.connection->waitingAt.reset();
            if (w.keptCounted)
                uncountKept(w.connection->limitKey());
            // One that is going already closes by itself.
            if (std::shared_ptr<Connection> c = w.alive.lock())
                closeForRoom(std::move(c), closingNow);
            oldest->list.pop_front();
        }
    }
    for (const auto& c : closingNow)
        c->closeWaiting();
}

void Admission::hold(const std::shared_ptr<Connection>& c, size_t bytes, bool first)
{
    if (first) {
        const std::lock_guard<std::mutex> guard(c->unfinishedList.lock);
        c->unfinishedAt = c->unfinishedList.list.insert(c->unfinishedList.list.end(),
                                                        Waiting{c.get(), c, false, std::chrono::steady_clock::now()});
    }
    const auto more = static_cast<std::int64_t>(bytes) - static_cast<std::int64_t>(c->heldBytes.exchange(bytes));
    if (heldBytes.fetch_add(more) + more > static_cast<std::int64_t>(limits.requestMemory) && more > 0)
        closeLongestUnfinished();
}

void Admission::stopHolding(Connection& c)
{
    {
        const std::lock_guard<std::mutex> guard(c.unfinishedList.lock);
        if (c.unfinishedAt) {
            c.unfinishedList.list.erase(*c.unfinishedAt);
            c.unfinishedAt.reset();
        }
    }
    heldBytes.fetch_sub(static_cast<std::int64_t>(c.heldBytes.exchange(0)));
}

void Admission::closeLongestUnfinished()
{
    std::vector<std::shared_ptr<Connection>> closingNow;
    {
        // In the same order as everywhere, as for the waiting lists.
        std::vector<std::unique_lock<std::mutex>> guards;
        for (const auto& w : unfinishedLists)
            guards.emplace_back(w->lock);
        while (heldBytes > static_cast<std::int64_t>(limits.requestMemory)) {
            WaitingList* oldest = longestWaiting(unfinishedLists);
            if (!oldest)
                break;
            Waiting& w = oldest->list.front();
            w.connection->unfinishedAt.reset();
            // Its bytes are as good as freed: it closes next on its loop.
            heldBytes.fetch_sub(static_cast<std::int64_t>(w.connection->heldBytes.exchange(0)));
            if (std::shared_ptr<Connection> c = w.alive.lock())
                closeForRoom(std::move(c), closingNow);
            oldest->list.pop_front();
        }
    }
    for (const auto& c : closingNow)
        c->closeUnfinished();
}

}  // namespace quorrin
