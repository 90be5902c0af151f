#include "widgets/listexport.h"

#include "platform/csvtext.h"
#include "widgets/messageboxes.h"
#include "widgets/savedialogs.h"

#include <QDir>
#include <QMenu>
#include <QRegularExpression>
#include <QTreeWidget>

namespace quorrin {

namespace {

const QString kMenuText = QStringLiteral("导出为CSV文件…");

// A spreadsheet program opening the file takes a cell that begins with one
// of these as a formula, and a formula can run commands or send the sheet's
// contents away. Such a field is written after a "'", which makes the cell
// plain text; a number with its sign ("-1.5", "+7", "-5%") is left as it is.
//
// Digits that name something (an order number, a client code) would be read
// as a number: from 12 digits on, shown in scientific notation (beyond 15
// digits, with the last ones lost), and without leading zeros. They are
// written as the formula ="…", which is how spreadsheet programs take a CSV
// field as text; it holds digits only, so it runs nothing.
QString spreadsheetSafe(const QString& field)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)%?$"));
    static const QRegularExpression digitName(QStringLiteral("^([0-9]{12,}|0[0-9]+)$"));
    if (field.isEmpty())
        return field;
    if (digitName.match(field).hasMatch())
        return QStringLiteral("=\"") + field + u'"';
    const QChar first = field.front();
    const bool formulaStart =
        first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r';
    if (!formulaStart || number.match(field).hasMatch())
        return field;
    return u'\'' + field;
}

QStringList rowTexts(const QTreeWidgetItem* item, int columns)
{
    QStringList row;
    row.reserve(columns);
    for (int c = 0; c < columns; ++c)
        row.append(item->text(c));
    return row;
}

}  // namespace

QString askExportPath(QWidget* owner, const QString& suggestedName)
{
    return saveDialogs().askSavePath(owner->window(), kMenuText.chopped(1), suggestedName);
}

bool writeExport(const QString& path, const QList<QStringList>& rows, QWidget* owner)
{
    QList<QStringList> safe;
    safe.reserve(rows.size());
    for (const QStringList& row : rows) {
        QStringList& out = safe.emplace_back();
        out.reserve(row.size());
        for (const QString& field : row)
            out.append(spreadsheetSafe(field));
    }
    if (!writeCsvFile(path, safe)) {
        messageBoxes().show(
            owner->window(),
            QStringLiteral("无法保存文件“%1”，请检查该位置是否可以写入。").arg(QDir::toNativeSeparators(path)),
            texts::kPromptCaption, BoxIcon::Warning);
        return false;
    }
    return true;
}

bool exportListAsCsv(QTreeWidget* list, QWidget* owner, const QString& suggestedName)
{
    const QString path = askExportPath(owner, suggestedName);
    if (path.isEmpty())
        return false;

    const int columns = list->columnCount();
    QList<QStringList> rows;
    rows.reserve(list->topLevelItemCount() + 1);
    rows.append(rowTexts(list->headerItem(), columns));
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        rows.append(rowTexts(list->topLevelItem(r), columns));
    return writeExport(path, rows, owner);
}

void addExportMenu(QTreeWidget* list, const QString& suggestedName, std::function<void()> exportAll)
{
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QTreeWidget::customContextMenuRequested, list,
                     [list, suggestedName, exportAll](const QPoint& at) {
                         QMenu menu(list);
                         menu.setObjectName(QStringLiteral("ExportMenu"));
                         QAction* exportAction = menu.addAction(kMenuText);
                         // The export runs once the menu has closed, not inside its loop.
                         if (menu.exec(list->viewport()->mapToGlobal(at)) != exportAction)
                             return;
                         if (exportAll)
                             exportAll();
                         else
                             exportListAsCsv(list, list, suggestedName);
                     });
}

}  // namespace quorrin
