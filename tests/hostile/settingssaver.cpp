// Saves the settings in a loop through the settings file, as the window's
// close does (open the key, write alipay, write rndcode, close), each save
// numbered one past the last one in the file; prints each number once saved.
// Made to be killed: it ends by itself after a minute, or with its parent.
#include "platform/filesettingsstore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdio>
#include <sys/prctl.h>

#include <csignal>

using namespace quorrin;

int main(int argc, char** argv)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString key = QStringLiteral("\\Software\\mervane");
    FileSettingsStore store(QString::fromLocal8Bit(argv[1]));
    // Long values, so that a kill often lands inside a write.
    const QString padding(4000, u'值');
    long long n = 0;
    if (store.openKey(key, false)) {
        n = store.readString(QStringLiteral("rndcode")).toLongLong();
        store.closeKey();
    }
    const QDeadlineTimer end(60000);
    while (!end.hasExpired()) {
        ++n;
        if (!store.openKey(key, false)) {
            store.createKey(key);
            store.openKey(key, true);
        }
        store.writeString(QStringLiteral("alipay"), QStringLiteral("%1-%2").arg(n).arg(padding));
        store.writeString(QStringLiteral("rndcode"), QString::number(n));
        store.closeKey();
        std::printf("%lld\n", n);
        std::fflush(stdout);
    }
    return 0;
}
