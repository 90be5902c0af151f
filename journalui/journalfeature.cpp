#include "journalui/journalfeature.h"

#include "journal/regularcheck.h"
#include "journal/journalstore.h"
#include "journal/lookupkeeper.h"
#include "journalui/clipboardoffer.h"
#include "journalui/journalwindow.h"
#include "journalui/regularchecknotice.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "widgets/messageboxes.h"
#include "session/session.h"

#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace quorrin {

JournalFeature::JournalFeature(QWidget* window, Session& session, ServiceChannel& channel, LookUp lookUp)
    : QObject(window), window_(window), session_(session), channel_(channel)
{
    ClipboardOffer::Hooks hooks;
    hooks.isOn = [this] { return clipboardOfferIsOn(); };
    hooks.accept = std::move(lookUp);
    hooks.turnOff = [this] { turnClipboardOfferOff(); };
    clipboardOffer_ = new ClipboardOffer(window_, std::move(hooks));
    // The journal keeps what accounts did to the client code: a purchase
    // made under a code that a login replaced is in the list of the code
    // that holds it now.
    connect(&session_, &Session::accountCodeTaken, this, [this](const QString& previous, const QString& current) {
        noteCodeChange({CodeChange::Kind::Login, QDateTime::currentDateTimeUtc(), previous, current});
    });
    connect(&session_, &Session::accountRegistered, this, [this](const QString& code) {
        noteCodeChange({CodeChange::Kind::Registration, QDateTime::currentDateTimeUtc(), code, code});
    });
    // Whether the user wants the journal's regular check is in the journal,
    // looked at once the window is up, so that start-up does no more than
    // before; a new user has no journal, and nothing is looked at.
    QTimer::singleShot(kRegularCheckStartDelayMs, this, [this] { startRegularCheckIfOn(); });
}

JournalFeature::~JournalFeature() = default;

void JournalFeature::setJournalLink(ClickLabel* link)
{
    journalLink_ = link;
    connectHandler(journalLink_, &ClickLabel::clicked, this, [this] { openJournalWindow(); });
}

JournalStore* JournalFeature::journal()
{
    if (!journalMessage_.isEmpty()) {
        messageBoxes().show(window_, journalMessage_, QStringLiteral("购买记录"), BoxIcon::Information);
        journalMessage_.clear();
    }
    if (!journal_) {
        auto store = std::make_unique<JournalStore>(JournalStore::defaultPath());
        const JournalStore::Opened opened = store->open();
        if (!opened.message.isEmpty())
            messageBoxes().show(window_, opened.message, QStringLiteral("购买记录"),
                                opened.usable ? BoxIcon::Information : BoxIcon::Warning);
        if (!opened.usable)
            return nullptr;  // tried again at the next use
        journal_ = std::move(store);
    }
    return journal_.get();
}

JournalStore* JournalFeature::quietJournal(bool makeIfMissing)
{
    if (journal_ || quietOpenFailed_)
        return journal_.get();
    // No journal yet: nothing was ever switched on, and none is made now
    // unless asked for.
    if (!makeIfMissing && !QFileInfo::exists(JournalStore::defaultPath()))
        return nullptr;
    auto store = std::make_unique<JournalStore>(JournalStore::defaultPath());
    const JournalStore::Opened opened = store->open();
    if (!opened.usable) {
        quietOpenFailed_ = true;  // journal() tries again, and says why
        return nullptr;
    }
    journalMessage_ = opened.message;
    journal_ = std::move(store);
    return journal_.get();
}

bool JournalFeature::clipboardOfferIsOn()
{
    const JournalStore* store = quietJournal();
    return store && store->option(kClipboardOfferOption) == QLatin1String("1");
}

void JournalFeature::turnClipboardOfferOff()
{
    JournalStore* store = journal();
    if (!store)
        return;
    if (!store->setOption(kClipboardOfferOption, QStringLiteral("0"))) {
        messageBoxes().show(window_, store->errorText(), QStringLiteral("购买记录"), BoxIcon::Warning);
        return;
    }
    if (journalWindow_)
        journalWindow_->showOptions();
}

void JournalFeature::record(const JournalEntry& entry)
{
    JournalStore* store = journal();
    if (!store)
        return;
    JournalEntry added = entry;
    if (!store->add(added)) {
        messageBoxes().show(window_, store->errorText(), QStringLiteral("购买记录"), BoxIcon::Warning);
        return;
    }
    if (journalWindow_)
        journalWindow_->reload();
}

void JournalFeature::setShowAddress(ShowAddress showAddress)
{
    showAddress_ = std::move(showAddress);
}

void JournalFeature::itemAddressTaken(const QString& itemAddress)
{
    clipboardOffer_->withdraw(itemAddress);
}

LookupKeeper* JournalFeature::keeper(const JournalStore& store)
{
    if (!keeper_) {
        keeper_ = new LookupKeeper(store.path(), this);
        if (journalWindow_)
            journalWindow_->setLookupKeeper(keeper_);
    }
    return keeper_;
}

void JournalFeature::keepReading(const PriceReading& reading)
{
    // Quietly: a lookup is no moment for a box about the journal, which
    // the next use of the journal shows instead. On by default, so the
    // first lookup with a rebate makes the journal.
    JournalStore* store = quietJournal(true);
    if (!store || store->option(kPriceHistoryOption) == QLatin1String("0"))
        return;
    keeper(*store)->keep(reading);
}

void JournalFeature::noteCodeChange(const CodeChange& change)
{
    // Quietly made when missing, as a lookup's price: a login is no moment
    // for a box about the journal, which its next use shows instead.
    JournalStore* store = quietJournal(true);
    if (store && !store->addCodeChange(change))
        messageBoxes().show(window_, store->errorText(), QStringLiteral("购买记录"), BoxIcon::Warning);
}

void JournalFeature::openJournalWindow()
{
    JournalStore* store = journal();
    if (!store)
        return;
    if (!journalWindow_) {
        journalWindow_ = new JournalWindow(*store, session_, channel_, window_);
        connect(journalWindow_, &JournalWindow::regularCheckChanged, this, [this](bool on) { setRegularCheck(on); });
        connect(journalWindow_, &JournalWindow::lookUpAgain, this, [this](const QString& address) {
            if (showAddress_)
                showAddress_(address);
        });
        journalWindow_->setLookupKeeper(keeper(*store));
        journalWindow_->reload();
        // First shown over the middle of the main window, within the
        // available area of its screen: next to a window near an edge it
        // would lie partly off the screen, its buttons out of reach. The
        // native window first, so that its frame is known.
        journalWindow_->winId();
        QRect frame = journalWindow_->frameGeometry();
        if (const QScreen* screen = window_->screen()) {
            const QRect room = screen->availableGeometry();
            const QSize border = frame.size() - journalWindow_->size();
            if (frame.width() > room.width() || frame.height() > room.height()) {
                journalWindow_->resize(journalWindow_->size().boundedTo(room.size() - border));
                frame = journalWindow_->frameGeometry();
            }
            frame.moveCenter(window_->frameGeometry().center());
            frame.moveTopLeft(movedWithin(frame, room));
        } else {
            frame.moveCenter(window_->frameGeometry().center());
        }
        journalWindow_->move(frame.topLeft());
    }
    journalWindow_->show();
    journalWindow_->raise();
    journalWindow_->activateWindow();
}

void JournalFeature::windowClosed()
{
    // The regular check ends with the window: nothing stays behind it.
    setRegularCheck(false);
}

void JournalFeature::startRegularCheckIfOn()
{
    // The journal may be open by now (the journal window, a lookup's price,
    // a login); else a look into its file, which opens no journal for it.
    const QString path = JournalStore::defaultPath();
    std::optional<QString> on;
    if (journal_)
        on = RegularCheck::option(*journal_, RegularCheck::kOnOption);
    else if (QFileInfo::exists(path))
        on = RegularCheck::peekOption(path, RegularCheck::kOnOption);
    if (on == QStringLiteral("1"))
        setRegularCheck(true);
}

void JournalFeature::setRegularCheck(bool on)
{
    if (!on) {
        delete notice_;
        notice_ = nullptr;
        if (regularCheck_) {
            regularCheck_->stop();
            regularCheck_->deleteLater();  // its check may be waiting for a reply
            regularCheck_ = nullptr;
        }
        return;
    }
    if (regularCheck_)
        return;
    JournalStore* store = journal();
    if (!store)
        return;
    regularCheck_ = new RegularCheck(*store, {[this] { return session_.clientCode(); }, whenNoHandlerRuns},
                                     RegularCheck::Timing(), this);
    notice_ = new RegularCheckNotice(journalLink_, this);
    notice_->showStatus(regularCheck_->cash(), regularCheck_->lastCheck());
    connect(notice_, &RegularCheckNotice::opened, this, [this] { runHandler([this] { openJournalWindow(); }); });
    connect(regularCheck_, &RegularCheck::checked, this, [this](const QString& news) {
        if (journalWindow_)
            journalWindow_->reload();
        if (!notice_)
            return;
        notice_->showStatus(regularCheck_->cash(), regularCheck_->lastCheck());
        notice_->tell(news);
    });
    regularCheck_->start();
}

}  // namespace quorrin
