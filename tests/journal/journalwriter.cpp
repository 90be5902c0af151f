// Writes the journal in a loop, as the client does when links go to the
// browser and checks end: entry after entry (numbered one past the last in
// the file, see writerentry.h), and after every seventh a check's statuses
// for every entry at once (all credited or all not, with the check's number
// as their record). Prints "A n" once entry n is added, "S g" once check g
// is written. Made to be killed: it ends by itself after a minute, or with
// its parent.
#include "journal/journalstore.h"
#include "tests/journal/writerentry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdio>
#ifdef __linux__
#include <sys/prctl.h>

#include <csignal>
#endif

using namespace quorrin;

int main(int argc, char** argv)
{
#ifdef __linux__
    // Elsewhere it ends by itself after the minute.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    JournalStore store(QString::fromLocal8Bit(argv[1]));
    const JournalStore::Opened opened = store.open();
    const std::optional<QList<JournalEntry>> existing = store.entries();
    if (!opened.usable || !opened.message.isEmpty() || !existing) {
        std::fprintf(stderr, "journalwriter: %s\n", qPrintable(opened.message));
        return 3;
    }
    QList<qint64> ids;
    for (const JournalEntry& e : *existing)
        ids.prepend(e.id);
    long long n = existing->size();
    long long check = existing->isEmpty() ? 0 : existing->last().recordPage;

    const auto writeCheck = [&] {
        ++check;
        QList<JournalStatusUpdate> updates;
        for (const qint64 id : ids)
            updates.append({id, check % 2 == 1, static_cast<int>(check), static_cast<int>(check), {}, false});
        if (!store.setStatuses(updates))
            return false;
        std::printf("S %lld\n", check);
        std::fflush(stdout);
        return true;
    };
    // The check of a run killed right after its seventh entry comes first.
    if (check < n / 7 && !writeCheck())
        return 5;
    const QDeadlineTimer end(60000);
    while (!end.hasExpired()) {
        JournalEntry entry = writerEntry(++n);
        if (!store.add(entry))
            return 4;
        ids.append(entry.id);
        std::printf("A %lld\n", n);
        std::fflush(stdout);
        if (n % 7 == 0 && !writeCheck())
            return 5;
    }
    return 0;
}
