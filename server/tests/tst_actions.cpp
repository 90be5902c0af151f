// The seven actions are described once, in the service's table: the docs'
// table of them and the nginx site's list of the actions that only read
// must say what the table says.

#include "actions.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace quorrin;

namespace {

QString readText(const char* path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A table cell's text as the docs write it: "|" escaped, or it would end the cell.
QString cell(const QString& text)
{
    return QString(text).replace(QLatin1Char('|'), QLatin1String("\\|"));
}

QString docsRow(const ServiceAction& action)
{
    QStringList parameters;
    for (const query::Key& key : action.request.keys)
        parameters << QLatin1Char('`') + QString::fromUtf8(key.name) + QLatin1Char('`') +
                          (key.encoding == query::Encoding::Form ? QStringLiteral(" (UTF-8)") : QString());
    return QStringLiteral("| `%1` | %2 | %3 | %4 | %5 |")
        .arg(QString::fromUtf8(action.request.name), parameters.join(QStringLiteral(", ")),
             action.lane == ActionLane::Hashing ? QStringLiteral("hashing") : QStringLiteral("database"),
             action.changes ? QStringLiteral("yes") : QStringLiteral("no"), cell(QString::fromUtf8(action.answer)));
}

}  // namespace

class ActionsTest final : public QObject {
    Q_OBJECT

private slots:
    void docsShowTheTable()
    {
        const QString readme = readText(QUORRIN_SERVICE_README);
        QVERIFY2(!readme.isEmpty(), QUORRIN_SERVICE_README);
        const QString header =
            QStringLiteral("| action | parameters | lane | changes | answer |\n|---|---|---|---|---|\n");
        const qsizetype start = readme.indexOf(header);
        QVERIFY2(start >= 0, "server/README.md has no table of the actions");
        QStringList shown;
        for (const QString& line : readme.mid(start + header.size()).split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1Char('|')))
                break;
            shown << line;
        }
        QStringList expected;
        for (const ServiceAction& action : serviceActions())
            expected << docsRow(action);
        QCOMPARE(shown, expected);
    }

    // nginx sends a request that only reads to a second instance when the
    // first fails, and never one that changes something.
    void nginxRetriesOnlyWhatReads()
    {
        const QString site = readText(QUORRIN_NGINX_SITE);
        QVERIFY2(!site.isEmpty(), QUORRIN_NGINX_SITE);
        const QRegularExpression map(QStringLiteral(R"(map \$arg_action \$quorrin_changes \{([^}]*)\})"));
        const QRegularExpressionMatch found = map.match(site);
        QVERIFY2(found.hasMatch(), "the nginx site has no map of the actions that change something");
        QSet<QString> readsInSite;
        const QRegularExpression entry(QStringLiteral(R"(^\s*(\w+)\s+0;)"), QRegularExpression::MultilineOption);
        for (auto it = entry.globalMatch(found.captured(1)); it.hasNext();)
            readsInSite << it.next().captured(1);
        QVERIFY2(found.captured(1).contains(QStringLiteral("default 1;")), "an unknown action must count as a change");
        QSet<QString> reads;
        for (const ServiceAction& action : serviceActions())
            if (!action.changes)
                reads << QString::fromUtf8(action.request.name);
        QCOMPARE(readsInSite, reads);
    }
};

QTEST_GUILESS_MAIN(ActionsTest)
#include "tst_actions.moc"
