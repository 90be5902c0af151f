#pragma once

#include "journal/journalentry.h"
#include "journal/shortfall.h"

#include <QList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeView;

namespace quorrin {

class JournalModel;
class JournalStore;
class LookupKeeper;
class PriceHistoryView;
class SavingsChart;
class ServiceChannel;
class Session;

// The purchase journal's window, "购买记录": every rebate link the client
// handed to the browser, newest first, with what became of it. "核对返款"
// reads every page of the purchased-items list and marks the entries it
// finds credited, with what their records credited; entries still waiting
// after the set number of days are overdue, and one of those, or one
// credited with less than was shown, can be claimed through the feedback
// page. A second tab shows the price history of the user's lookups
// (PriceHistoryView). The window sends nothing but that check.
class JournalWindow final : public QWidget {
    Q_OBJECT

public:
    JournalWindow(JournalStore& store, Session& session, ServiceChannel& channel, QWidget* parent);

    // Reads the entries again from the store and shows them.
    void reload();
    // Shows the options as the store has them.
    void showOptions();
    // The keeper of the lookups' prices, whose writes the price history
    // shows; may be null.
    void setLookupKeeper(LookupKeeper* keeper);
    // The entries on show, newest first. Public for tests.
    const QList<JournalEntry>& entries() const;

signals:
    // The user turned the regular check on or off; the journal keeps it.
    void regularCheckChanged(bool on);
    // The user asked to look an item of the price history up again: its
    // address for the first page's field, nothing sent.
    void lookUpAgain(const QString& itemAddress);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Reads the entries again on activation when another running client has
    // written to the journal meanwhile.
    bool event(QEvent* event) override;

private:
    // The constructor's parts, in the order it runs them.
    void makeList();
    void makeCheckControls();
    void layOut(QLabel* note, QLabel* daysCaption);
    void connectControls();

    void check();
    // The list anew, and the totals and chart of it.
    void showEntries(QList<JournalEntry> entries);
    // The statuses as of now, with the overdue days on show.
    void showStatuses();
    void showSelectionButtons();
    void showTotals(const QDateTime& now);
    void clearEntries();
    // The journal as CSV: numbers without units, and what the list leaves out.
    void exportJournal();
    void claimSelected();
    void showMenu(const QPoint& at);
    void editSelectedOrder();
    void setRegularCheck(bool on);
    const JournalEntry* selectedEntry() const;
    // The selected entry when it is overdue, else null.
    const JournalEntry* selectedOverdue() const;
    // The selected entry when it can be claimed (overdue, or credited with
    // less than was shown), else null.
    const JournalEntry* selectedClaimable() const;
    void showCheckIdle();
    void setClipboardOffer(bool on);
    void showCheckRunning();
    // The check ended early; `why` names the page that failed.
    void showCheckUnfinished(const QString& why);

    JournalStore& store_;
    Session& session_;
    ServiceChannel& channel_;
    JournalModel* model_ = nullptr;  // the entries on show
    QTreeView* list_ = nullptr;
    SavingsChart* chart_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    PriceHistoryView* prices_ = nullptr;
    QSpinBox* overdueDays_ = nullptr;
    QCheckBox* regularCheckOption_ = nullptr;
    QCheckBox* clipboardOption_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* orderButton_ = nullptr;
    QPushButton* claimButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QLabel* checkStatus_ = nullptr;
    QLabel* totals_ = nullptr;
    bool cancelAsked_ = false;
    std::optional<qint64> seenVersion_;  // the store's data version when last read
};

// The details of an entry for a claim through the feedback page, one a line.
QString claimText(const JournalEntry& entry);
// The same for an entry credited with less than was shown: both amounts
// and the shortfall, the order and the time the link was opened.
QString shortfallClaimText(const JournalEntry& entry, const Shortfall& shortfall);

}  // namespace quorrin
