#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace quorrin {

class ServiceChannel;

class Session;

// The second page: the purchases credited to the client code, a page of the
// service's list at a time, with the buttons that page through it.
class PurchasesPage final : public QWidget {
    Q_OBJECT

public:
    PurchasesPage(Session& session, ServiceChannel& channel, QWidget* parent = nullptr);

    // A load has read every record of a reply at least once.
    bool isLoaded() const { return loaded_; }
    // Where the list stands (the layout's curpage, pagetotal and reccount).
    // Public for tests and benchmarks, which otherwise see only the controls.
    qint32 currentPage() const { return currentPage_; }
    qint32 pageCount() const { return pageCount_; }
    qint32 recordCount() const { return recordCount_; }
    // Loads the first page, as the refresh button does.
    void refresh();
    // Loads the given page, counted from 1: the paging buttons' step. Public
    // for tests, which also ask for pages no button reaches.
    void showPage(qint32 page);
    QList<QWidget*> keyboardOrder() const;

    // Saves every page of the list as CSV, read page by page with a progress
    // box that can cancel; nothing is written unless every page was read.
    void exportAllPages();

private:
    void load();

    Session& session_;
    ServiceChannel& channel_;
    QTreeWidget* list_ = nullptr;
    QLabel* loadingNotice_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    bool loaded_ = false;
    qint32 pageCount_ = 0;
    qint32 currentPage_ = 0;
    qint32 recordCount_ = 0;
};

}  // namespace quorrin
