#pragma once

#include "journal/journalentry.h"

#include <QList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorrin {

class JournalStore;
class ServiceChannel;
class Session;

// The purchase journal's window, "购买记录": every rebate link the client
// handed to the browser, newest first, with what became of it. "核对返款"
// reads every page of the purchased-items list and marks the entries it
// finds credited; entries still waiting after the set number of days are
// overdue, and one of those can be claimed through the feedback page. The
// window sends nothing but that check.
class JournalWindow final : public QWidget {
    Q_OBJECT

public:
    JournalWindow(JournalStore& store, Session& session, ServiceChannel& channel, QWidget* parent);

    // Reads the entries again from the store and shows them.
    void reload();
    // The entries on show, newest first.
    const QList<JournalEntry>& entries() const { return entries_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void check();
    void showEntries();
    void showStatuses();
    void showTotals(const QDateTime& now);
    void clearEntries();
    void claimSelected();
    void showMenu(const QPoint& at);
    // The selected entry when it is overdue, else null.
    const JournalEntry* selectedOverdue() const;
    void showCheckIdle();
    void showCheckRunning();
    // The check ended early; `why` names the page that failed.
    void showCheckUnfinished(const QString& why);

    JournalStore& store_;
    Session& session_;
    ServiceChannel& channel_;
    QList<JournalEntry> entries_;
    QTreeWidget* list_ = nullptr;
    QSpinBox* overdueDays_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* claimButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QLabel* checkStatus_ = nullptr;
    QLabel* totals_ = nullptr;
    bool cancelAsked_ = false;
};

}  // namespace quorrin
