#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

namespace quorrin {

// A small file system of its own (tmpfs), mounted on a temporary folder and
// unmounted at the end; `mounted` is false where mounting is not permitted
// (not root, or a mount namespace that forbids it), and tests then skip.
struct SmallFileSystem {
    explicit SmallFileSystem(int kilobytes)
    {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        mounted = ::mount("tmpfs", where(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2(where(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Takes every byte left, so that the next write finds the disk full.
    bool fill() const
    {
        QFile filler(path(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(1024, 'x');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write(block.left(1)) == 1) {  // the last page's bytes
        }
        return true;
    }
    void unfill() const { QFile::remove(path(QStringLiteral("filler"))); }

    bool makeReadOnly() const { return ::mount(nullptr, where(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

    QTemporaryDir dir;
    bool mounted = false;

private:
    const char* where() const
    {
        location = dir.path().toLocal8Bit();
        return location.constData();
    }
    mutable QByteArray location;
};

}  // namespace quorrin
