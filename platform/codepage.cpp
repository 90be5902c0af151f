/*
 * Converts between Qt's UTF-16 strings and the bytes of one code page, chosen once per process.
 * The Windows build forwards its four functions to win32 helpers; the other build drives a single
 * shared ICU converter. There a conversion takes the converter's lock, resets the state the last
 * call left and then runs, with a fallback in each function for when no converter could be opened.
 * Plain ASCII text skips the lock on the encoding side if the code page keeps ASCII bytes as they
 * are.
 */
#include "platform/codepage.h"

#ifdef _WIN32

#include "platform/win32/ansicodepage.h"

// On Windows the system's ANSI code page, through the Win32 API.
namespace quorrin::codepage {
namespace {

// QUORRIN_CODEPAGE names a code page as the other builds' converter names do
// ("windows-936", "ibm-37"): its number counts. An unknown one falls back to
// 936, as there.
unsigned codePage()
{
    // Worked out on the first call and then kept, so changing the variable later has no effect.
    static const unsigned number = [] {
        const QString fromEnv = QString::fromLatin1(qgetenv("QUORRIN_CODEPAGE"));
        if (fromEnv.isEmpty())
            return win32::ansiCodePage();
        // Walks back over the trailing digits: "windows-936" stops at index 8, and mid(8) gives
        // 936. A name without trailing digits leaves an empty string, which toUInt() turns into 0.
        qsizetype digits = fromEnv.size();
        while (digits > 0 && fromEnv.at(digits - 1).isDigit())
            --digits;
        const unsigned named = fromEnv.mid(digits).toUInt();
        return win32::isCodePage(named) ? named : 936u;
    }();
    return number;
}

std::wstring_view wide(const QString& text)
{
    // The view borrows the string's buffer, so the text must outlive it. The cast holds because
    // wchar_t is 16 bits wide on Windows, like a UTF-16 unit.
    return {reinterpret_cast<const wchar_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

std::string_view narrow(QByteArrayView bytes)
{
    return {bytes.data(), static_cast<size_t>(bytes.size())};
}

}  // namespace

QByteArray encode(const QString& text)
{
    const std::string bytes = win32::toCodePage(codePage(), wide(text));
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString missingCharacters(const QString& text)
{
    return QString::fromStdWString(win32::lackingCharacters(codePage(), wide(text)));
}

QString decode(QByteArrayView bytes)
{
    return QString::fromStdWString(win32::fromCodePage(codePage(), narrow(bytes)));
}

std::vector<bool> characterStarts(QByteArrayView bytes)
{
    return win32::characterStarts(codePage(), narrow(bytes));
}

}  // namespace quorrin::codepage

#else

// Elsewhere an ICU converter stands for the Windows code page.
#include <QMutex>
#include <QList>
#include <QMutexLocker>

#include <unicode/ucnv.h>

#include <memory>

namespace quorrin::codepage {
namespace {

QString converterName()
{
    const QByteArray fromEnv = qgetenv("QUORRIN_CODEPAGE");
    if (!fromEnv.isEmpty())
        return QString::fromLatin1(fromEnv);
    return QStringLiteral("windows-936");
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// One converter for the process; ICU converters keep state, so every use
// resets it and holds the lock.
struct Converter {
    QMutex mutex;
    std::unique_ptr<UConverter, ConverterCloser> handle;
    QString name;
    // True when the code page writes every ASCII character as its own single
    // byte, as every Windows ANSI code page does: ASCII text then needs no
    // conversion (the service's addresses mostly are ASCII).
    bool asciiAsIs = false;

    Converter() : name(converterName())
    {
        UErrorCode status = U_ZERO_ERROR;
        handle.reset(ucnv_open(name.toLatin1().constData(), &status));
        if (U_FAILURE(status) || !handle) {
            // An unknown name falls back to GBK rather than leaving the
            // program without a code page.
            name = QStringLiteral("windows-936");
            status = U_ZERO_ERROR;
            handle.reset(ucnv_open("windows-936", &status));
        }
        if (handle) {
            status = U_ZERO_ERROR;
            // Without this ICU would write the converter's own substitution character for whatever
            // the code page lacks, and encode() would not give "?".
            ucnv_setSubstChars(handle.get(), "?", 1, &status);
            // Tested last, so that the flag describes the converter finally opened, be it the
            // named one or the fallback.
            asciiAsIs = keepsAscii();
        }
    }

    // Converts all 128 ASCII characters in one go and compares the bytes. The count alone would
    // not do: an EBCDIC page such as "ibm-37" also writes one byte per letter, but "A" comes out
    // as 0xC1.
    bool keepsAscii()
    {
        UChar ascii[128];
        for (int i = 0; i < 128; ++i)
            ascii[i] = static_cast<UChar>(i);
        char out[128 * 4];
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(handle.get());
        const int32_t written = ucnv_fromUChars(handle.get(), out, sizeof out, ascii, 128, &status);
        if (U_FAILURE(status) || written != 128)
            return false;
        for (int i = 0; i < 128; ++i)
            if (out[i] != static_cast<char>(i))
                return false;
        return true;
    }
};

bool isAscii(const QString& text)
{
    for (const QChar ch : text)
        if (ch.unicode() >= 0x80)
            return false;
    return true;
}

Converter& converter()
{
    // Built on first use; the language makes this initialization thread-safe, so the constructor
    // runs without the lock.
    static Converter instance;
    return instance;
}

}  // namespace

QByteArray encode(const QString& text)
{
    if (text.isEmpty())
        return {};
    Converter& c = converter();
    // The flag is set only during construction, so it can be read before the lock is taken.
    if (c.asciiAsIs && isAscii(text))
        return text.toLatin1();
    QMutexLocker lock(&c.mutex);
    if (!c.handle)
        return text.toLatin1();
    ucnv_resetFromUnicode(c.handle.get());
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const int32_t sourceLength = static_cast<int32_t>(text.size());
    // Four bytes per UTF-16 unit and four spare, so 12 for two units. Should a converter need
    // more, ICU reports an overflow and the result is empty, not cut short.
    QByteArray out(sourceLength * 4 + 4, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written =
        ucnv_fromUChars(c.handle.get(), out.data(), static_cast<int32_t>(out.size()), source, sourceLength, &status);
    if (U_FAILURE(status))
        return {};
    out.truncate(written);
    return out;
}

QString missingCharacters(const QString& text)
{
    Converter& c = converter();
    if (c.asciiAsIs && isAscii(text))
        return {};
    QMutexLocker lock(&c.mutex);
    if (!c.handle)
        return {};
    // The converter that encode() uses, made to stop where it would put "?".
    UConverterFromUCallback substitute = nullptr;
    const void* substituteContext = nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c.handle.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, &substitute, &substituteContext, &status);
    QString missing;
    // Goes by code point, not by UTF-16 unit, so that a character made of a surrogate pair is
    // tried and reported whole.
    for (const char32_t codePoint : text.toUcs4()) {
        const QString character = QString::fromUcs4(&codePoint, 1);
        char out[16];
        status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(c.handle.get());
        ucnv_fromUChars(c.handle.get(), out, sizeof out, reinterpret_cast<const UChar*>(character.utf16()),
                        static_cast<int32_t>(character.size()), &status);
        if (U_FAILURE(status) && !missing.contains(character))
            missing += character;
    }
    status = U_ZERO_ERROR;
    // The converter is shared: with the stopping callback left in place, encode() would fail on a
    // missing character and return nothing instead of writing "?".
    ucnv_setFromUCallBack(c.handle.get(), substitute, substituteContext, nullptr, nullptr, &status);
    ucnv_resetFromUnicode(c.handle.get());
    return missing;
}

QString decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    Converter& c = converter();
    QMutexLocker lock(&c.mutex);
    if (!c.handle)
        return QString::fromLatin1(bytes.data(), bytes.size());
    ucnv_resetToUnicode(c.handle.get());
    // One UTF-16 unit per byte and one spare. Output that does not fit counts as a failure and
    // gives an empty string.
    QString out(bytes.size() + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written =
        ucnv_toUChars(c.handle.get(), reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return {};
    out.truncate(written);
    return out;
}

std::vector<bool> characterStarts(QByteArrayView bytes)
{
    std::vector<bool> starts(static_cast<size_t>(bytes.size()), false);
    if (bytes.isEmpty())
        return starts;
    Converter& c = converter();
    QMutexLocker lock(&c.mutex);
    if (!c.handle) {
        // With no converter the bytes are taken as single-byte text, as decode() takes them, so
        // each one starts a character.
        starts.assign(starts.size(), true);
        return starts;
    }
    ucnv_resetToUnicode(c.handle.get());
    std::vector<UChar> target(static_cast<size_t>(bytes.size()) * 2 + 2);
    std::vector<int32_t> offsets(target.size());
    UChar* targetPos = target.data();
    const char* sourcePos = bytes.data();
    UErrorCode status = U_ZERO_ERROR;
    // The flush argument is true because these bytes are the whole input: a sequence cut off at
    // the end is dealt with now, not held back for a next call.
    ucnv_toUnicode(c.handle.get(), &targetPos, target.data() + target.size(), &sourcePos, bytes.data() + bytes.size(),
                   offsets.data(), true, &status);
    if (U_FAILURE(status)) {
        starts.assign(starts.size(), true);
        return starts;
    }
    const auto produced = static_cast<size_t>(targetPos - target.data());
    // Each unit produced carries the offset of the byte where its character began. The GBK bytes
    // 41 C4 E3 give offsets 0 and 1, hence true, true, false. A surrogate pair repeats one offset,
    // which does no harm, and a negative offset means that no source byte is known.
    for (size_t i = 0; i < produced; ++i) {
        const int32_t offset = offsets[i];
        if (offset >= 0 && offset < bytes.size())
            starts[static_cast<size_t>(offset)] = true;
    }
    return starts;
}

}  // namespace quorrin::codepage

#endif
