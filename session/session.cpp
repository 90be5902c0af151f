#include "session/session.h"

#include "platform/error.h"

#include <QRandomGenerator>

#include <chrono>

namespace quorrin {
namespace {

const QString kSettingsKey = QStringLiteral("\\Software\\mervane");

// Opens the settings key: as it is, else created and opened again. The
// outcome of the last open is not examined: when it fails the step goes on
// with whatever key it has, or none.
void openSettingsKey(SettingsStore& store)
{
    if (!store.openKey(kSettingsKey, false))
        store.createKey(kSettingsKey);
    store.openKey(kSettingsKey, true);
}

// A new client code: 12 digits, each uniform over 0-9, from a generator
// seeded from the clock at the moment the code is made.
QString makeClientCode()
{
    const auto now = static_cast<quint64>(std::chrono::system_clock::now().time_since_epoch().count());
    const quint32 seed[2] = {static_cast<quint32>(now), static_cast<quint32>(now >> 32)};
    QRandomGenerator generator(seed, 2);
    QString code;
    for (int i = 0; i < 12; ++i)
        code += QChar(u'0' + generator.bounded(10));
    return code;
}

// Runs a step on a store of its own, closing the key whatever happens; what
// the store has to tell the user goes to `notice`, also when the step fails.
template <typename Step, typename Notice>
void withSettings(const SettingsStoreFactory& factory, Step step, Notice notice)
{
    std::unique_ptr<SettingsStore> store = factory();
    const auto tell = [&] {
        if (const QString text = store->takeNotice(); !text.isEmpty())
            notice(text);
    };
    try {
        step(*store);
    } catch (...) {
        store->closeKey();
        tell();
        throw;
    }
    store->closeKey();
    tell();
}

}  // namespace

Session::Session(SettingsStoreFactory settings, QObject* parent) : QObject(parent), settings_(std::move(settings)) {}

void Session::load()
{
    withSettings(
        settings_,
        [this](SettingsStore& store) {
            openSettingsKey(store);
            if (const QString stored = store.readString(QStringLiteral("alipay")); !stored.isEmpty())
                alipayAccount_ = stored;
            if (const QString stored = store.readString(QStringLiteral("rndcode")); !stored.isEmpty()) {
                clientCode_ = stored;
            } else {
                clientCode_ = makeClientCode();
                // Purchases are credited to this code from the first lookup on,
                // so it is kept at once, not only at close: a crash or kill before
                // the close would lose it for good. Should this write fail, the
                // save at close tries again and reports it.
                try {
                    store.writeString(QStringLiteral("rndcode"), clientCode_);
                } catch (const AppError&) {
                }
            }
        },
        [this](const QString& text) { emit settingsNotice(text); });
    // Only a load that went through shows its account.
    emit clientCodeChanged();
    emit alipayAccountChanged();
}

void Session::save()
{
    withSettings(
        settings_,
        [this](SettingsStore& store) {
            openSettingsKey(store);
            store.writeString(QStringLiteral("alipay"), alipayAccount_);
            store.writeString(QStringLiteral("rndcode"), clientCode_);
        },
        [this](const QString& text) { emit settingsNotice(text); });
}

void Session::setClientCode(const QString& code)
{
    if (code == clientCode_)
        return;
    clientCode_ = code;
    emit clientCodeChanged();
}

void Session::takeAccountCode(const QString& code)
{
    const QString previous = clientCode_;
    setClientCode(code);
    emit accountCodeTaken(previous, code);
}

void Session::noteRegistration()
{
    emit accountRegistered(clientCode_);
}

void Session::setAlipayAccount(const QString& account)
{
    if (account == alipayAccount_)
        return;
    alipayAccount_ = account;
    emit alipayAccountChanged();
}

void Session::offerAlipayAccount(const QString& account)
{
    emit alipayAccountOffered(account);
}

void Session::signIn(const QString& userName, const QString& points)
{
    signedIn_ = true;
    userName_ = userName;
    points_ = points;
    emit signedInChanged();
}

void Session::signOut()
{
    if (!signedIn_)
        return;
    signedIn_ = false;
    emit signedInChanged();
}

}  // namespace quorrin
