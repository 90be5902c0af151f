#pragma once

#include "platform/settingsstore.h"

#include <QWidget>

class QLabel;

namespace quorrin {

class ServiceChannel;

class ClickLabel;
class FixedTabWidget;
class JournalFeature;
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
    ~MainWindow() override;

    Session& session() { return *session_; }
    ServiceChannel& channel() { return *channel_; }
    // The purchase journal: its window, the clipboard offer, the regular
    // check.
    JournalFeature& journal() { return *journal_; }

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
    // Looks an item address up on the first page, shown; false while a
    // lookup is under way.
    bool lookUp(const QString& itemAddress);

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
    ClickLabel* journalLink_ = nullptr;
    JournalFeature* journal_ = nullptr;
    bool saveFailedAtLastClose_ = false;
};

}  // namespace quorrin
