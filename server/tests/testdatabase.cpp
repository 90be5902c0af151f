#include "testdatabase.h"

#include <QUrl>

bool isPostgresAddress(const QString& where)
{
    const QString scheme = QUrl(where).scheme();
    return scheme == QLatin1String("postgresql") || scheme == QLatin1String("postgres");
}

QSqlDatabase addTestDatabase(const QString& where, const QString& name)
{
    if (!isPostgresAddress(where)) {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(where);
        return d;
    }
    const QUrl url(where);
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    d.setHostName(url.host());
    d.setPort(url.port(5432));
    d.setUserName(url.userName());
    d.setPassword(url.password());
    d.setDatabaseName(url.path().mid(1));
    return d;
}
