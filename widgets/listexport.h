#pragma once

#include <QString>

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

// Gives the list a context menu with "导出为CSV文件…", which exports it as
// exportListAsCsv does.
void addExportMenu(QTreeWidget* list, const QString& suggestedName);

}  // namespace quorrin
