#pragma once

#include "platform/settingsstore.h"

#include <QMap>
#include <QString>

#include <optional>

namespace quorrin {

// Settings in a text file, mervane.conf, one section per key:
//
//   [Software\mervane]
//   alipay=sz:the account
//   rndcode=sz:012345678901
//
// Values carry a type tag (sz, expand_sz, or any other tag for a value that is
// not a string) and escape "\", line breaks and control characters as \\, \n,
// \r and \xHH. Every write replaces the whole file atomically (a new file is
// written and synced, then renamed over the old one), so a crash mid-write
// leaves the old file or the new one, never a broken one. A file that cannot
// be parsed (edited by hand, say) holds no key; creating the key moves it
// aside to mervane.conf.damaged, so nothing in it is lost.
class FileSettingsStore final : public SettingsStore {
public:
    explicit FileSettingsStore(QString filePath) : path_(std::move(filePath)) {}

    // $XDG_CONFIG_HOME/mervane.conf, else ~/.config/mervane.conf.
    static QString defaultPath();

    bool openKey(const QString& path, bool createIfMissing) override;
    void createKey(const QString& path) override;
    QString readString(const QString& name) override;
    void writeString(const QString& name, const QString& value) override;
    void closeKey() override;

    struct Value {
        QString type;
        QString data;
    };
    using Section = QMap<QString, Value>;
    using Document = QMap<QString, Section>;

    static std::optional<Document> parse(const QByteArray& bytes);
    static QByteArray serialise(const Document& document);

private:
    enum class Load { Missing, Unreadable, Damaged, Loaded };
    Load load(Document& out) const;
    bool save(const Document& document) const;
    static QString sectionName(const QString& keyPath);

    QString path_;
    std::optional<QString> currentKey_;
};

}  // namespace quorrin
