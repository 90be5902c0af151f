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
// written, flushed and synced, then renamed over the old one), so a crash or
// a full disk mid-write leaves the old file or the new one, never a broken
// one. A file damaged outside the store (edited by hand, bytes appended)
// keeps what can be read of it: a line that cannot be read (not UTF-8, raw
// control characters, no form, or cut off without its line end) is left out, the
// file as found is copied aside to mervane.conf.damaged, and the file is
// made anew with the values that were read; takeNotice() says so.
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
    QString takeNotice() override;

    struct Value {
        QString type;
        QString data;
    };
    using Section = QMap<QString, Value>;
    using Document = QMap<QString, Section>;

    // The values of every line that can be read; `damaged` when some line
    // could not.
    struct Parsed {
        Document document;
        bool damaged = false;
    };
    static Parsed parse(const QByteArray& bytes);
    static QByteArray serialise(const Document& document);

private:
    enum class Load { Missing, Unreadable, Damaged, Loaded };
    // Loaded includes a damaged file that has been kept aside and made anew;
    // Damaged is one that could not be, whose readable values are given.
    Load load(Document& out);
    std::optional<QString> keepAside() const;
    bool save(const Document& document) const;
    static QString sectionName(const QString& keyPath);

    QString path_;
    std::optional<QString> currentKey_;
    bool repairFailed_ = false;
    QString notice_;
};

}  // namespace quorrin
