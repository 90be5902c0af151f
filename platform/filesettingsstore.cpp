#include "platform/filesettingsstore.h"

#include "platform/error.h"
#include "platform/filefailure.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <utility>

namespace quorrin {

namespace {

QString escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

std::optional<QString> unescape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        const QChar e = text[i];
        if (e == u'\\')
            out += u'\\';
        else if (e == u'n')
            out += u'\n';
        else if (e == u'r')
            out += u'\r';
        else if (e == u'x' && i + 2 < text.size()) {
            bool ok = false;
            const uint code = text.mid(i + 1, 2).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            out += QChar(static_cast<char16_t>(code));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// One line of the file: a comment, a key's name in brackets, or a value.
struct Line {
    enum class Kind { Comment, Key, Value } kind = Kind::Comment;
    QString name;
    FileSettingsStore::Value value;
};

// nullopt for a line that cannot be read: not UTF-8, raw control characters
// (a line the store writes has them escaped), or none of the three forms.
std::optional<Line> parseLine(const QByteArray& raw)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(raw);
    if (decoder.hasError())
        return std::nullopt;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    if (text.startsWith(u'#'))
        return Line{};
    if (text.startsWith(u'[')) {
        if (!text.endsWith(u']') || text.size() < 2)
            return std::nullopt;
        return Line{Line::Kind::Key, text.mid(1, text.size() - 2), {}};
    }
    const qsizetype eq = text.indexOf(u'=');
    const qsizetype colon = eq < 0 ? -1 : text.indexOf(u':', eq + 1);
    if (eq <= 0 || colon < 0)
        return std::nullopt;
    std::optional<QString> data = unescape(text.mid(colon + 1));
    if (!data)
        return std::nullopt;
    return Line{Line::Kind::Value, text.left(eq), {text.mid(eq + 1, colon - eq - 1), *data}};
}

}  // namespace

QString FileSettingsStore::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/mervane.conf");
}

QString FileSettingsStore::sectionName(const QString& keyPath)
{
    QString name = keyPath;
    while (name.startsWith(u'\\'))
        name.remove(0, 1);
    return name;
}

FileSettingsStore::Parsed FileSettingsStore::parse(const QByteArray& bytes)
{
    Parsed parsed;
    std::optional<QString> section;
    QList<QByteArray> lines = bytes.split('\n');
    // What follows the last line end is a line cut off (every line the store
    // writes ends with one): a cut client code would be another code.
    const QByteArray cutOff = lines.takeLast();
    if (!cutOff.isEmpty())
        parsed.damaged = true;
    for (QByteArray raw : lines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.isEmpty())
            continue;
        // A line that cannot be read is left out, and only it: the values
        // on the other lines stay readable.
        const std::optional<Line> line = parseLine(raw);
        if (!line) {
            parsed.damaged = true;
            if (raw.startsWith('['))
                section.reset();  // the values after it belong to no key we can name
            continue;
        }
        switch (line->kind) {
            case Line::Kind::Comment:
                break;
            case Line::Kind::Key:
                section = line->name;
                parsed.document[*section];
                break;
            case Line::Kind::Value:
                if (section)
                    parsed.document[*section][line->name] = line->value;
                else
                    parsed.damaged = true;
                break;
        }
    }
    return parsed;
}

QByteArray FileSettingsStore::serialise(const Document& document)
{
    QString text = QStringLiteral("# Quorrin settings\n");
    for (auto s = document.cbegin(); s != document.cend(); ++s) {
        text += u'[' + s.key() + QStringLiteral("]\n");
        for (auto v = s->cbegin(); v != s->cend(); ++v)
            text += v.key() + u'=' + v->type + u':' + escape(v->data) + u'\n';
    }
    return text.toUtf8();
}

FileSettingsStore::Load FileSettingsStore::load(Document& out)
{
    QFile file(path_);
    if (!file.exists())
        return Load::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return Load::Unreadable;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Load::Unreadable;
    file.close();
    Parsed parsed = parse(bytes);
    out = std::move(parsed.document);
    if (!parsed.damaged)
        return Load::Loaded;
    // Damaged: the original is kept aside as it is, then the file is made
    // anew with every value that could be read, so that the client code and
    // the account stay. Until that has worked, nothing is written over it.
    if (repairFailed_)
        return Load::Damaged;
    const std::optional<QString> aside = keepAside();
    if (!aside || !save(out)) {
        repairFailed_ = true;
        notice_ = withFailureReason(
            QStringLiteral("设置文件 %1 已损坏，也无法将它另存保留。能读出的设置照常使用，但暂时不能保存。")
                .arg(QDir::toNativeSeparators(path_)),
            probeWriteFailure(path_));
        return Load::Damaged;
    }
    notice_ = QStringLiteral("设置文件 %1 已损坏，其中能读出的设置已保留；原文件已另存为 %2。")
                  .arg(QDir::toNativeSeparators(path_), QDir::toNativeSeparators(*aside));
    return Load::Loaded;
}

// A copy of the file as it was found, beside it: mervane.conf.damaged, or
// .damaged.2 and on when an earlier one is there, so none is overwritten.
std::optional<QString> FileSettingsStore::keepAside() const
{
    QString aside = path_ + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path_ + QStringLiteral(".damaged.%1").arg(n);
    if (!QFile::copy(path_, aside)) {
        QFile::remove(aside);  // a part copy
        return std::nullopt;
    }
    return aside;
}

// A save killed before its commit leaves its new file, "mervane.conf.XXXXXX",
// beside the settings. Those older than a minute belong to no save still
// running (a save takes milliseconds), so they are removed.
static void removeStaleNewFiles(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    QDir folder = info.absoluteDir();
    const QStringList stale = folder.entryList({info.fileName() + QStringLiteral(".??????")}, QDir::Files);
    for (const QString& name : stale)
        if (QFileInfo(folder.filePath(name)).lastModified().toUTC() < before)
            folder.remove(name);
}

bool FileSettingsStore::save(const Document& document) const
{
    if (!QDir().mkpath(QFileInfo(path_).absolutePath()))
        return false;
    removeStaleNewFiles(path_);
    QSaveFile file(path_);
    // Never fall back to writing in place: a half-written file must not
    // replace a whole one.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = serialise(document);
    // QSaveFile buffers what is written, and its commit() (Qt 6.4) renames
    // the new file over the old one even when the last flush failed, as it
    // does on a full disk: the old file would be replaced by an empty one.
    // So the bytes are flushed, and checked, before the commit.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool FileSettingsStore::openKey(const QString& path, bool createIfMissing)
{
    const QString section = sectionName(path);
    Document document;
    switch (load(document)) {
        case Load::Unreadable:
            return false;
        case Load::Damaged:
            // Readable values are read; a key that is not there cannot be
            // added while the file is not kept aside.
            if (!document.contains(section))
                return false;
            break;
        case Load::Missing:
        case Load::Loaded:
            if (!document.contains(section)) {
                if (!createIfMissing)
                    return false;
                document[section];
                if (!save(document))
                    return false;
            }
            break;
    }
    currentKey_ = section;
    return true;
}

void FileSettingsStore::createKey(const QString& path)
{
    const QString section = sectionName(path);
    Document document;
    switch (load(document)) {
        case Load::Unreadable:
        case Load::Damaged:
            throw AppError(settingserrors::createKeyFailed(path));
        case Load::Missing:
        case Load::Loaded:
            break;
    }
    if (document.contains(section))
        return;
    document[section];
    if (!save(document))
        throw AppError(settingserrors::createKeyFailed(path));
}

QString FileSettingsStore::readString(const QString& name)
{
    if (!currentKey_)
        return {};
    Document document;
    const Load result = load(document);
    if (result == Load::Missing)
        return {};
    if (result == Load::Unreadable)
        throw AppError(settingserrors::getDataFailed(name));
    const auto section = document.constFind(*currentKey_);
    if (section == document.cend())
        return {};
    const auto value = section->constFind(name);
    if (value == section->cend())
        return {};
    if (value->type != QLatin1String("sz") && value->type != QLatin1String("expand_sz"))
        throw AppError(settingserrors::invalidDataType(name));
    const qsizetype nul = value->data.indexOf(QChar(u'\0'));
    return nul < 0 ? value->data : value->data.left(nul);
}

void FileSettingsStore::writeString(const QString& name, const QString& value)
{
    Document document;
    if (!currentKey_)
        throw AppError(settingserrors::setDataFailed(name));
    if (const Load result = load(document); result == Load::Unreadable || result == Load::Damaged)
        throw AppError(settingserrors::setDataFailed(name));
    // A value the file holds already needs no new file, so a close that
    // changed nothing asks nothing of a full or unwritable disk.
    const Section& section = document[*currentKey_];
    if (const auto stored = section.constFind(name);
        stored != section.cend() && stored->type == QLatin1String("sz") && stored->data == value)
        return;
    document[*currentKey_][name] = Value{QStringLiteral("sz"), value};
    if (!save(document))
        throw AppError(settingserrors::setDataFailed(name));
}

void FileSettingsStore::closeKey()
{
    currentKey_.reset();
}

QString FileSettingsStore::takeNotice()
{
    return std::exchange(notice_, QString());
}

}  // namespace quorrin
