#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QTreeWidget;
class QWidget;

namespace quorrin {

// Saving a report list as the user sees it, as CSV (RFC 4180, UTF-8 with a
// byte-order mark): the column captions, then every row's texts. The path
// comes from the platform's file dialog (saveDialogs()); nothing is written
// when the user cancels it. A file that cannot be written is said so in a
// warning box owned by `owner`'s window. A field that a spreadsheet program
// would take as a formula (one beginning with "=", "+", "-", "@", a tab or a
// carriage return that is not a plain number) is written after a "'", so
// that opening the file runs nothing. True when the file was written.
bool exportListAsCsv(QTreeWidget* list, QWidget* owner, const QString& suggestedName);

// The two halves of an export whose rows are not those of a list on
// screen: the path from the platform's file dialog (empty when the user
// cancels it), then the rows written there as exportListAsCsv writes them,
// the first row being the captions. False, after a warning box, when the
// file cannot be written.
QString askExportPath(QWidget* owner, const QString& suggestedName);
bool writeExport(const QString& path, const QList<QStringList>& rows, QWidget* owner);

// Gives the list a context menu with "导出为CSV文件…", which exports it as
// exportListAsCsv does, or runs `exportAll` when one is given.
void addExportMenu(QTreeWidget* list, const QString& suggestedName, std::function<void()> exportAll = {});

}  // namespace quorrin
