#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace quorrin {

class ClickLabel;
class ClipboardOffer;
class RegularCheck;
class JournalStore;
class JournalWindow;
class LookupKeeper;
class RegularCheckNotice;
class ServiceChannel;
class Session;
struct CodeChange;
struct JournalEntry;
struct PriceReading;

// The purchase journal as the main window has it: the journal, opened on
// first use (not at start-up); its window, opened from the strip's link;
// the purchases noted as the lookup page opens their links; the clipboard
// offer's bar over the banner; and the regular check with its notice while
// the user has it on. The main window makes one and hands it the strip's
// link; nothing else of the window is known here.
class JournalFeature final : public QObject {
    Q_OBJECT

public:
    // Looks an item address up as the lookup page's button would, showing
    // that page; false when it cannot now (a lookup is under way).
    using LookUp = std::function<bool(const QString& itemAddress)>;
    // Puts an item address into the lookup page's field and shows that
    // page, sending nothing.
    using ShowAddress = std::function<void(const QString& itemAddress)>;

    // How long after it is made it looks whether the regular check is on.
    static constexpr int kRegularCheckStartDelayMs = 3000;

    // `window`: the main window, which owns the boxes, the journal window
    // and the offer's bar (placed over its banner).
    JournalFeature(QWidget* window, Session& session, ServiceChannel& channel, LookUp lookUp);
    ~JournalFeature() override;

    // The strip's link "购买记录": it opens the journal window, and the
    // regular check's notice takes its place on a desktop without a tray.
    void setJournalLink(ClickLabel* link);
    // Notes a purchase whose rebate link was opened.
    void record(const JournalEntry& entry);
    // Keeps a lookup's price in the price history, unless the user turned
    // that off; off the window's thread (LookupKeeper).
    void keepReading(const PriceReading& reading);
    void setShowAddress(ShowAddress showAddress);
    // The item address came to the address field, or was looked up: the
    // clipboard offer no longer offers it.
    void itemAddressTaken(const QString& itemAddress);
    void openJournalWindow();
    // The main window has closed: the regular check ends with it.
    void windowClosed();

    // The regular check of the journal, while the user has it on; else null.
    RegularCheck* regularCheck() const { return regularCheck_; }

private:
    // The purchase journal; null when it cannot be used now, which a box
    // has said.
    JournalStore* journal();
    // The journal for a look that must not bother the user (the clipboard
    // offer's option at a change of the clipboard): null while no journal
    // file exists, and what opening it had to say waits for journal().
    JournalStore* quietJournal(bool makeIfMissing = false);
    // The keeper of the lookups' prices for the journal, made at first use.
    LookupKeeper* keeper(const JournalStore& store);
    // Keeps in the journal what a login or a registration did to the code.
    void noteCodeChange(const CodeChange& change);
    bool clipboardOfferIsOn();
    void turnClipboardOfferOff();
    // Starts or ends the journal's regular check and its notice.
    void setRegularCheck(bool on);
    void startRegularCheckIfOn();

    QWidget* window_ = nullptr;
    Session& session_;
    ServiceChannel& channel_;
    ClipboardOffer* clipboardOffer_ = nullptr;
    std::unique_ptr<JournalStore> journal_;
    QString journalMessage_;  // from a quiet opening, for the next journal()
    bool quietOpenFailed_ = false;
    QPointer<JournalWindow> journalWindow_;
    ClickLabel* journalLink_ = nullptr;
    RegularCheck* regularCheck_ = nullptr;
    RegularCheckNotice* notice_ = nullptr;
    LookupKeeper* keeper_ = nullptr;
    ShowAddress showAddress_;
};

}  // namespace quorrin
