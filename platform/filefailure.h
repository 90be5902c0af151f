#pragma once

#include <QString>

namespace quorrin {

// Why a file could not be opened or written, for a message to the user: in
// Chinese for a full disk ("磁盘已满"), a missing permission ("没有权限") and a
// read-only disk ("磁盘是只读的"), else the system's own text as it stands.
// `systemText` is what the system said (QFileDevice::errorString()).
QString fileFailureReason(const QString& systemText);

// Finds out why `path` cannot be written now, the way a write would find it:
// opens the file for writing (when it exists), then writes and flushes a
// page into a new file beside it, which is removed again. The reason, as
// fileFailureReason() gives it; empty when both work.
QString probeWriteFailure(const QString& path);

// `text` followed by "原因：" and the reason when there is one.
QString withFailureReason(const QString& text, const QString& reason);

}  // namespace quorrin
