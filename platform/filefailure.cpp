#include "platform/filefailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <initializer_list>

namespace quorrin {

namespace {

struct KnownFailure {
    int code;
    const char16_t* reason;
};

// The system's error codes behind the three reasons a user can act on. Qt
// words a file error with qt_error_string() of the system's code (errno, or
// GetLastError() on Windows), so a text is matched against those codes' texts.
#ifdef _WIN32
// ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT
const KnownFailure kKnownFailures[] = {{112, u"磁盘已满"}, {39, u"磁盘已满"}, {5, u"没有权限"}, {19, u"磁盘是只读的"}};
#else
const KnownFailure kKnownFailures[] = {{ENOSPC, u"磁盘已满"},
                                       {EDQUOT, u"磁盘已满"},
                                       {EACCES, u"没有权限"},
                                       {EPERM, u"没有权限"},
                                       {EROFS, u"磁盘是只读的"}};
#endif

}  // namespace

QString fileFailureReason(const QString& systemText)
{
    for (const KnownFailure& known : kKnownFailures)
        if (systemText == qt_error_string(known.code))
            return QString::fromUtf16(known.reason);
    return systemText;
}

QString probeWriteFailure(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return fileFailureReason(file.errorString());
    }
    const QDir folder = info.absoluteDir();
    if (!folder.exists())
        return fileFailureReason(qt_error_string(ENOENT));
    QTemporaryFile probe(folder.filePath(info.fileName() + QStringLiteral(".probe-XXXXXX")));
    if (!probe.open())
        return fileFailureReason(probe.errorString());
    // A page, so that a disk without room for one more says so here.
    const QByteArray page(4096, '\0');
    if (probe.write(page) != page.size() || !probe.flush())
        return fileFailureReason(probe.errorString());
    return {};
}

QString withFailureReason(const QString& text, const QString& reason)
{
    if (reason.isEmpty())
        return text;
    QString sentence = reason;
    if (sentence.endsWith(u'.'))
        sentence.chop(1);
    return text + QStringLiteral("原因：") + sentence + u'。';
}

}  // namespace quorrin
