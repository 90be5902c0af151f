// The Windows-only layer on a real registry and a real system locale: run by
// tests/win32/run-under-wine.sh in a fresh Wine prefix whose locale is
// zh_CN. Each check that fails prints its line, and the program then exits
// with 1.
#include "platform/settingserrortext.h"
#include "platform/win32/ansicodepage.h"
#include "platform/win32/registrykey.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace quorrin;

namespace {

const wchar_t kKey[] = L"\\Software\\mervane";
int failures = 0;

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    // Long texts are cut, so that a failure stays readable.
    return out.size() > 80 ? out.substr(0, 80) + "..." : out;
}

void check(bool ok, const char* what, int line)
{
    if (ok)
        return;
    ++failures;
    std::printf("FAIL line %d: %s\n", line, what);
}

template <typename T>
void checkEqual(const T& got, const T& want, const char* what, int line)
{
    check(got == want, what, line);
}

void checkEqual(const std::wstring& got, const std::wstring& want, const char* what, int line)
{
    if (got == want)
        return;
    check(false, what, line);
    std::printf("  got  (%zu) \"%s\"\n  want (%zu) \"%s\"\n", got.size(), utf8(got).c_str(), want.size(),
                utf8(want).c_str());
}

#define CHECK(condition) check((condition), #condition, __LINE__)
#define CHECK_EQUAL(got, want) checkEqual((got), (want), #got " == " #want, __LINE__)

bool keyExists(const wchar_t* subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A value's type and size as the registry holds them.
struct Stored {
    DWORD type = REG_NONE;
    DWORD size = 0;
    bool operator==(const Stored&) const = default;
};

Stored stored(const wchar_t* name)
{
    HKEY key = nullptr;
    Stored out;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\mervane", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    if (RegQueryValueExW(key, name, nullptr, &out.type, nullptr, &out.size) != ERROR_SUCCESS)
        out = {};
    RegCloseKey(key);
    return out;
}

void storeRaw(const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    CHECK(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\mervane", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS);
    CHECK(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS);
    RegCloseKey(key);
}

std::wstring readBack(const wchar_t* name, SettingsError& error)
{
    win32::RegistryKey key;
    std::wstring text;
    error = key.open(kKey, false) ? key.read(name, text) : SettingsError::GetDataFailed;
    return text;
}

// The settings key's first run: missing, then created, as the load's opening
// steps do it.
void openingAndCreating()
{
    win32::RegistryKey key;
    CHECK(!key.open(kKey, false));
    CHECK(!keyExists(L"Software\\mervane"));
    // Without a current key a read is empty and a write fails.
    std::wstring text = L"left over";
    CHECK_EQUAL(key.read(L"alipay", text), SettingsError::None);
    CHECK_EQUAL(text, std::wstring());
    CHECK_EQUAL(key.write(L"alipay", L"x"), SettingsError::SetDataFailed);

    CHECK_EQUAL(win32::RegistryKey::create(kKey), SettingsError::None);
    CHECK(keyExists(L"Software\\mervane"));
    CHECK(key.open(kKey, false));
    CHECK_EQUAL(key.write(L"alipay", L"first"), SettingsError::None);

    // A failed open leaves the current key as it was.
    CHECK(!key.open(L"\\Software\\mervane\\missing", false));
    CHECK_EQUAL(key.read(L"alipay", text), SettingsError::None);
    CHECK_EQUAL(text, std::wstring(L"first"));

    // Opening with create makes a missing key, with or without the leading "\".
    CHECK(key.open(L"Software\\mervane\\made", true));
    CHECK(keyExists(L"Software\\mervane\\made"));
    CHECK_EQUAL(key.read(L"alipay", text), SettingsError::None);
    CHECK_EQUAL(text, std::wstring());
    CHECK(key.open(kKey, true));
    CHECK_EQUAL(key.read(L"alipay", text), SettingsError::None);
    CHECK_EQUAL(text, std::wstring(L"first"));

    // A key name part longer than the registry allows (255) cannot be made.
    const std::wstring tooLong = L"Software\\" + std::wstring(300, L'k');
    CHECK_EQUAL(win32::RegistryKey::create(tooLong), SettingsError::CreateKeyFailed);
    CHECK(!key.open(tooLong, true));
}

// Texts written by one key object and read back by another, and stored as
// REG_SZ holding the text and one NUL.
void textsRoundTrip()
{
    std::wstring longText;
    for (int i = 0; i < 4000; ++i)
        longText += L"支付宝账号 account 0123456789 ";
    const struct {
        const wchar_t* name;
        std::wstring text;
    } cases[] = {
        {L"alipay", L"张三@例子.中国"},    {L"rndcode", L"012345678901"}, {L"empty", L""}, {L"long", longText},
        {L"emoji", L"😀€ \\ % ; \"\r\n\t"},
    };
    {
        win32::RegistryKey key;
        CHECK(key.open(kKey, false));
        for (const auto& c : cases)
            CHECK_EQUAL(key.write(c.name, c.text), SettingsError::None);
    }
    for (const auto& c : cases) {
        SettingsError error = SettingsError::None;
        CHECK_EQUAL(readBack(c.name, error), c.text);
        CHECK_EQUAL(error, SettingsError::None);
        CHECK_EQUAL(stored(c.name), (Stored{REG_SZ, static_cast<DWORD>((c.text.size() + 1) * sizeof(wchar_t))}));
    }

    // Writing replaces a value of any earlier type.
    const DWORD number = 7;
    storeRaw(L"alipay", REG_DWORD, &number, sizeof number);
    win32::RegistryKey key;
    CHECK(key.open(kKey, false));
    CHECK_EQUAL(key.write(L"alipay", L"again"), SettingsError::None);
    SettingsError error = SettingsError::None;
    CHECK_EQUAL(readBack(L"alipay", error), std::wstring(L"again"));
    CHECK_EQUAL(stored(L"alipay").type, static_cast<DWORD>(REG_SZ));
}

// Values put there by someone else, of every kind a read must handle.
void storedValues()
{
    const DWORD number = 7;
    const wchar_t expandable[] = L"%USERPROFILE%\\x";
    const wchar_t twoTexts[] = L"ab\0cd";
    const wchar_t noNul[] = {L'a', L'b'};
    const wchar_t multi[] = L"one\0two\0";
    const struct {
        const wchar_t* name;
        DWORD type;
        const void* data;
        DWORD size;
        std::wstring text;
        SettingsError error;
    } cases[] = {
        {L"number", REG_DWORD, &number, sizeof number, L"", SettingsError::InvalidDataType},
        {L"expandable", REG_EXPAND_SZ, expandable, sizeof expandable, L"%USERPROFILE%\\x", SettingsError::None},
        {L"up to the first NUL", REG_SZ, twoTexts, sizeof twoTexts, L"ab", SettingsError::None},
        {L"without its NUL", REG_SZ, noNul, sizeof noNul, L"ab", SettingsError::None},
        {L"no bytes", REG_SZ, L"", 0, L"", SettingsError::None},
        {L"no bytes of a number", REG_BINARY, &number, 0, L"", SettingsError::None},
        {L"several texts", REG_MULTI_SZ, multi, sizeof multi, L"", SettingsError::InvalidDataType},
    };
    for (const auto& c : cases) {
        storeRaw(c.name, c.type, c.data, c.size);
        SettingsError error = SettingsError::None;
        CHECK_EQUAL(readBack(c.name, error), c.text);
        CHECK_EQUAL(error, c.error);
        if (error != c.error)
            std::printf("  in case \"%s\"\n", utf8(c.name).c_str());
    }
}

void closingTwice()
{
    win32::RegistryKey key;
    CHECK(key.open(kKey, false));
    key.close();
    key.close();
    std::wstring text = L"left over";
    CHECK_EQUAL(key.read(L"rndcode", text), SettingsError::None);
    CHECK_EQUAL(text, std::wstring());
    CHECK_EQUAL(key.write(L"rndcode", L"x"), SettingsError::SetDataFailed);
    // The key is still there for a key object that opens it again.
    CHECK(key.open(kKey, false));
    CHECK_EQUAL(key.read(L"rndcode", text), SettingsError::None);
    CHECK_EQUAL(text, std::wstring(L"012345678901"));
}

// The texts the file and in-memory stores give: the store reports the same
// text whichever backend it runs on.
void errorTexts()
{
    const struct {
        SettingsError error;
        const wchar_t* subject;
        const wchar_t* text;
    } cases[] = {
        {SettingsError::None, L"alipay", L""},
        {SettingsError::CreateKeyFailed, kKey, L"Failed to create key \\Software\\mervane"},
        {SettingsError::InvalidDataType, L"alipay", L"Invalid data type for 'alipay'"},
        {SettingsError::GetDataFailed, L"rndcode", L"Failed to get data for 'rndcode'"},
        {SettingsError::SetDataFailed, L"rndcode", L"Failed to set data for 'rndcode'"},
        {SettingsError::SetDataFailed, L"%1 张", L"Failed to set data for '%1 张'"},
    };
    for (const auto& c : cases)
        CHECK_EQUAL(settingsErrorText(c.error, c.subject), std::wstring(c.text));
}

// The code page comes from the system: Wine gives the zh_CN locale code
// page 936, GBK, the code page the other builds' converter stands for.
void ansiCodePage()
{
    CHECK_EQUAL(GetACP(), 936u);
    CHECK_EQUAL(win32::ansiCodePage(), 936u);
    CHECK(win32::isCodePage(936));
    CHECK(!win32::isCodePage(4242));
}

// Conversions as the other builds' ICU converter makes them: no best-fit
// look-alike ("ñ" would become "n"), one "?" per missing character even
// outside the BMP, bad bytes as U+FFFD, a trail byte 0x5C never a backslash.
void codePageConversions()
{
    const struct {
        const wchar_t* text;
        const char* bytes;
        const wchar_t* lacking;
    } encodings[] = {
        {L"", "", L""},
        {L"abc 1~", "abc 1~", L""},
        {L"\x4F60\x597D", "\xC4\xE3\xBA\xC3", L""},
        {L"a\xD83D\xDE00"
         L"b",
         "a?b", L"\xD83D\xDE00"},
        {L"\xF1o\xF1", "?o?", L"\xF1"},
        {L"\xD55C\x4F60", "?\xC4\xE3", L"\xD55C"},
    };
    for (const auto& e : encodings) {
        bool lacking = true;
        const std::string bytes = win32::toCodePage(936, e.text, &lacking);
        CHECK_EQUAL(bytes, std::string(e.bytes));
        CHECK_EQUAL(lacking, *e.lacking != 0);
        CHECK_EQUAL(win32::lackingCharacters(936, e.text), std::wstring(e.lacking));
    }

    const struct {
        std::string bytes;
        const wchar_t* text;
        std::vector<bool> starts;
    } decodings[] = {
        {"", L"", {}},
        {"\xC4\xE3\xBA\xC3", L"\x4F60\x597D", {true, false, true, false}},
        {"a\x81\x5C\\", L"a\x4E57\\", {true, true, false, true}},
        {"a\x81", L"a\xFFFD", {true, true}},
        {"\x81 b", L"\xFFFD b", {true, true, true}},
    };
    for (const auto& d : decodings) {
        CHECK_EQUAL(win32::fromCodePage(936, d.bytes), std::wstring(d.text));
        CHECK(win32::characterStarts(936, d.bytes) == d.starts);
    }
    CHECK_EQUAL(win32::characterStarts(CP_UTF8,
                                       "a\xE4\xBD\xA0"
                                       "b"),
                (std::vector<bool>{true, true, false, false, true}));
}

}  // namespace

int main()
{
    // The test makes the settings key itself; one already there belongs to
    // someone, and the test is meant for a fresh prefix anyway.
    if (keyExists(L"Software\\mervane")) {
        std::printf("HKEY_CURRENT_USER\\Software\\mervane exists already: run this in a fresh WINEPREFIX\n");
        return 1;
    }
    const struct {
        const char* name;
        void (*run)();
    } steps[] = {
        {"openingAndCreating", openingAndCreating},
        {"textsRoundTrip", textsRoundTrip},
        {"storedValues", storedValues},
        {"closingTwice", closingTwice},
        {"errorTexts", errorTexts},
        {"ansiCodePage", ansiCodePage},
        {"codePageConversions", codePageConversions},
    };
    for (const auto& step : steps) {
        const int before = failures;
        step.run();
        std::printf("%s %s\n", failures == before ? "PASS" : "FAIL", step.name);
    }
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
