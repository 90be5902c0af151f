#pragma once

// Shared pieces of the page tests: what went over the wire, which boxes
// showed, what a list holds.

#include "app/mainwindow.h"
#include "pages/lookuppage.h"
#include "pages/purchasespage.h"
#include "pages/searchpage.h"
#include "pages/withdrawalspage.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "session/session.h"
#include "tests/support/fakeservice.h"
#include "tests/support/recorders.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace quorrin::pagetest {

// The page tests' fixture: a new main window for each test function (see
// WindowFixture), and no window left open after it.
class PageTest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<WindowFixture> f;

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Quorrin")); }
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup()
    {
        f.reset();
        QVERIFY(noWindowsLeft());
    }
};

// The targets of every request the service has seen.
inline QList<QByteArray> targets(const FakeService& service)
{
    QList<QByteArray> out;
    for (const QByteArray& request : service.requests())
        out.append(targetOf(request));
    return out;
}

// A reply that fails the request.
inline FakeService::Reply serverError()
{
    return FakeService::raw("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// A box as "owner|caption|text|icon"; the owner is empty for the
// application's box.
inline QString describe(const ShownBox& box)
{
    const char* icon = box.icon == BoxIcon::Warning       ? "warning"
                       : box.icon == BoxIcon::Information ? "information"
                                                          : "stop";
    return box.owner + u'|' + box.caption + u'|' + box.text + u'|' + QLatin1String(icon);
}

inline QStringList shownBoxes(const BoxRecorder& recorder)
{
    QStringList out;
    for (const ShownBox& box : recorder.boxes)
        out.append(describe(box));
    return out;
}

inline QString networkFailureBox()
{
    return QStringLiteral("Form1|提示信息|网络连接失败，请检查网络连接是否正常。|warning");
}

// The general error report as it shows `text` (its full stop included).
inline QString errorReport(const QString& text)
{
    return QStringLiteral("|Quorrin|") + text + QStringLiteral("|stop");
}

inline QString appBox(const QString& caption, const QString& text)
{
    return u'|' + caption + u'|' + text + QStringLiteral("|information");
}

// Each row as its column texts joined by "|".
inline QStringList rowsOf(const QTreeWidget* list)
{
    QStringList out;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list->topLevelItem(r);
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells.append(item->text(c));
        out.append(cells.join(u'|'));
    }
    return out;
}

// Each row of a list kept in a model, as its column texts joined by "|".
inline QStringList rowsOf(const QAbstractItemModel* model)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells.append(model->index(r, c).data().toString());
        out.append(cells.join(u'|'));
    }
    return out;
}

// A file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace quorrin::pagetest
