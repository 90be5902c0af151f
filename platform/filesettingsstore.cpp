#include "platform/filesettingsstore.h"

#include "platform/error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

std::optional<FileSettingsStore::Document> FileSettingsStore::parse(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    Document document;
    QString section;
    bool inSection = false;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return std::nullopt;
            section = line.mid(1, line.size() - 2);
            document[section];
            inSection = true;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        const qsizetype colon = eq < 0 ? -1 : line.indexOf(u':', eq + 1);
        if (!inSection || eq <= 0 || colon < 0)
            return std::nullopt;
        std::optional<QString> data = unescape(line.mid(colon + 1));
        if (!data)
            return std::nullopt;
        document[section][line.left(eq)] = Value{line.mid(eq + 1, colon - eq - 1), *data};
    }
    return document;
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

FileSettingsStore::Load FileSettingsStore::load(Document& out) const
{
    QFile file(path_);
    if (!file.exists())
        return Load::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return Load::Unreadable;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Load::Unreadable;
    std::optional<Document> parsed = parse(bytes);
    if (!parsed)
        return Load::Damaged;
    out = std::move(*parsed);
    return Load::Loaded;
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
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

bool FileSettingsStore::openKey(const QString& path, bool createIfMissing)
{
    const QString section = sectionName(path);
    Document document;
    switch (load(document)) {
        case Load::Unreadable:
        case Load::Damaged:
            return false;
        case Load::Missing:
        case Load::Loaded:
            break;
    }
    if (!document.contains(section)) {
        if (!createIfMissing)
            return false;
        document[section];
        if (!save(document))
            return false;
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
            throw AppError(settingserrors::createKeyFailed(path));
        case Load::Damaged: {
            const QString aside = path_ + QStringLiteral(".damaged");
            QFile::remove(aside);
            if (!QFile::rename(path_, aside))
                throw AppError(settingserrors::createKeyFailed(path));
            break;
        }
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
    if (result == Load::Unreadable || result == Load::Damaged)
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
    document[*currentKey_][name] = Value{QStringLiteral("sz"), value};
    if (!save(document))
        throw AppError(settingserrors::setDataFailed(name));
}

void FileSettingsStore::closeKey()
{
    currentKey_.reset();
}

}  // namespace quorrin
