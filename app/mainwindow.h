#pragma once

#include "platform/settingsstore.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace quorrin {

class ServiceChannel;

class ClickLabel;
class ClipboardOffer;
class FixedTabWidget;
class JournalNotifier;
class JournalStore;
class JournalWindow;
class ReminderDisplay;
struct JournalEntry;
class LookupPage;
class PurchasesPage;
class SearchPage;
class Session;
class WithdrawalsPage;

// The main window: the banner, the four pages in their tab control, and the
// strip of link and account labels along the bottom. It holds the session
// and the channel that the pages and dialogs are given, loads the session
// when it is made and saves it when it closes.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    // The settings store factory gives each load and save of the session a
    // store of its own.
    explicit MainWindow(SettingsStoreFactory settings, QWidget* parent = nullptr);
    // How long after the window is made it looks whether the journal's
    // regular check is on.
    static constexpr int kRemindStartDelayMs = 3000;
    ~MainWindow() override;

    Session& session() { return *session_; }
    ServiceChannel& channel() { return *channel_; }
    // The regular check of the journal, while the user has it on; else null.
    JournalNotifier* journalNotifier() const { return notifier_; }

signals:
    // The window has been closed: its settings saved, or their save failed
    // at two closes in a row.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    // An item address dropped on the window, as a link or as text, goes into
    // the address field of the first page; nothing is sent.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildStrip();
    void setKeyboardOrder();
    void showAccount();
    // A list page loads its list when it is first selected.
    void loadSelectedPageOnce();
    void openLogin();
    void openRegistration();
    // The purchase journal, opened on first use (not at start-up); null when
    // it cannot be used now, which a box has said.
    JournalStore* journal();
    // The journal for a look that must not bother the user (the clipboard
    // offer's option at a change of the clipboard): null while no journal
    // file exists, and what opening it had to say waits for journal().
    JournalStore* quietJournal();
    void buildClipboardOffer();
    bool clipboardOfferIsOn();
    void turnClipboardOfferOff();
    void record(const JournalEntry& entry);
    void openJournalWindow();
    // Starts or ends the journal's regular check and its display.
    void setReminding(bool on);
    void remindIfOn();

    Session* session_ = nullptr;
    ServiceChannel* channel_ = nullptr;
    FixedTabWidget* tabs_ = nullptr;
    LookupPage* lookupPage_ = nullptr;
    PurchasesPage* purchasesPage_ = nullptr;
    WithdrawalsPage* withdrawalsPage_ = nullptr;
    SearchPage* searchPage_ = nullptr;
    QLabel* userLabel_ = nullptr;
    QLabel* pointsLabel_ = nullptr;
    ClickLabel* giftsLink_ = nullptr;
    ClickLabel* loginLink_ = nullptr;
    ClickLabel* logoutLink_ = nullptr;
    ClickLabel* registrationLink_ = nullptr;
    ClipboardOffer* clipboardOffer_ = nullptr;
    std::unique_ptr<JournalStore> journal_;
    QString journalMessage_;  // from a quiet opening, for the next journal()
    bool quietOpenFailed_ = false;
    QPointer<JournalWindow> journalWindow_;
    ClickLabel* journalLink_ = nullptr;
    JournalNotifier* notifier_ = nullptr;
    ReminderDisplay* reminder_ = nullptr;
    bool saveFailedAtLastClose_ = false;
};

}  // namespace quorrin
