#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QUrl>

namespace quorrin {

// Reads a started service's "listening on" line from its output; its port,
// or 0 when it ended or said nothing of it within 30 s.
inline quint16 listeningPort(QProcess& p)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30'000) {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine();
            const qsizetype at = line.indexOf("listening on ");
            if (at >= 0)
                return static_cast<quint16>(QUrl(QString::fromLatin1(line.mid(at + 13).trimmed())).port());
        }
        if (p.state() == QProcess::NotRunning)
            return 0;
        p.waitForReadyRead(100);
    }
    return 0;
}

}  // namespace quorrin
