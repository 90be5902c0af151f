// What only Windows has, in the real window: the settings in the current
// user's registry, loaded at creation and saved at close; the system's ANSI
// code page (936 under the zh_CN locale Wine is run with); links handed to
// the shell, which starts the registered handler of http links.
#include "platform/codepage.h"
#include "platform/systemsettingsstore.h"
#include "platform/win32/shell.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <optional>

using namespace quorrin;

namespace {

const wchar_t kKey[] = L"Software\\mervane";

void writeRegistryText(const wchar_t* name, const QString& value)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
             LONG(ERROR_SUCCESS));
    const std::wstring text = value.toStdWString();
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// A REG_SZ value of the settings key; nothing when it is missing or of
// another type.
std::optional<QString> registryText(const wchar_t* name)
{
    wchar_t buffer[512];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_ANY, &type, buffer, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return QString::fromWCharArray(buffer);
}

void deleteSettingsKey()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
}

// Makes `command` the handler the shell starts for http links, in place of
// the system's browser.
bool registerHttpHandler(const QString& command)
{
    const wchar_t classKey[] = L"Software\\Classes\\http\\shell\\open";
    // Without a DDE conversation to try first, the shell runs the command.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http\\shell\\open\\ddeexec");
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, classKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    HKEY commandKey = nullptr;
    const bool made =
        RegCreateKeyExW(key, L"command", 0, nullptr, 0, KEY_WRITE, nullptr, &commandKey, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!made)
        return false;
    const std::wstring text = command.toStdWString();
    const bool written = RegSetValueExW(commandKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(commandKey);
    return written;
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class WindowsTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(QStringLiteral("Quorrin"));
        // The test deletes the settings key: one already there belongs to
        // someone, and the test is meant for a fresh Wine prefix anyway.
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
            QFAIL("HKEY_CURRENT_USER\\Software\\mervane exists already: run this in a fresh WINEPREFIX");
        }
    }
    void init() { deleteSettingsKey(); }
    void cleanup()
    {
        deleteSettingsKey();
        QVERIFY(noWindowsLeft());
    }

    // The real store: what the registry holds shows at creation, the edit's
    // account goes back at close, and a new window (a restart) shows it.
    void settingsLiveInTheRegistry()
    {
        BoxRecorder boxes;  // the withdrawal page's load finds no service
        writeRegistryText(L"alipay", QStringLiteral("zhang@example.cn"));
        writeRegistryText(L"rndcode", QStringLiteral("123456789012"));
        {
            MainWindow window(defaultSettingsStoreFactory());
            const MainWindowControls ui(window);
            QCOMPARE(ui.alipayEdit->text(), QStringLiteral("zhang@example.cn"));
            QCOMPARE(window.session().clientCode(), QStringLiteral("123456789012"));
            window.show();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            ui.tabs->setCurrentIndex(2);
            ui.alipayEdit->setFocus();
            QVERIFY(QTest::qWaitFor([&] { return ui.alipayEdit->hasFocus(); }));
            // Typed as a Chinese user types: the input method commits it.
            ui.alipayEdit->selectAll();
            QTest::keyClick(ui.alipayEdit, Qt::Key_Delete);
            QInputMethodEvent typed;
            typed.setCommitString(QStringLiteral("张三@例子.cn"));
            QApplication::sendEvent(ui.alipayEdit, &typed);
            QVERIFY(window.close());
        }
        QCOMPARE(registryText(L"alipay"), std::optional(QStringLiteral("张三@例子.cn")));
        QCOMPARE(registryText(L"rndcode"), std::optional(QStringLiteral("123456789012")));
        {
            MainWindow restarted(defaultSettingsStoreFactory());
            const MainWindowControls ui(restarted);
            QCOMPARE(ui.alipayEdit->text(), QStringLiteral("张三@例子.cn"));
            QCOMPARE(restarted.session().clientCode(), QStringLiteral("123456789012"));
            QVERIFY(restarted.close());
        }
    }

    // A first start makes the key and a client code in it at once.
    void firstStartMakesTheKey()
    {
        BoxRecorder boxes;
        MainWindow window(defaultSettingsStoreFactory());
        const std::optional<QString> code = registryText(L"rndcode");
        QVERIFY(code.has_value());
        QCOMPARE(*code, window.session().clientCode());
        QVERIFY(window.close());
        QCOMPARE(registryText(L"alipay"), std::optional(QString()));
        QVERIFY(boxes.boxes.isEmpty());
    }

    // The system's ANSI code page, not one of the program's choosing (the
    // test has quorrin.exe's manifest, which must not force UTF-8): under the
    // zh_CN locale 936, GBK, and a character GBK lacks is found.
    void ansiCodePageIsTheSystems()
    {
        QVERIFY(qEnvironmentVariableIsEmpty("QUORRIN_CODEPAGE"));
        QCOMPARE(GetACP(), 936u);
        QCOMPARE(codepage::encode(QStringLiteral("淘宝 a1")), QByteArray("\xCC\xD4\xB1\xA6 a1"));
        QCOMPARE(codepage::decode("\xCC\xD4\xB1\xA6"), QStringLiteral("淘宝"));
        QCOMPARE(codepage::missingCharacters(QStringLiteral("淘한宝ñ한")), QStringLiteral("한ñ"));
    }

    // The home page link goes through the shell to the registered handler,
    // which gets the address as it stands.
    void linksGoThroughTheShell()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString record = dir.filePath(QStringLiteral("links.txt"));
        qputenv("QUORRIN_LINK_RECORD", QDir::toNativeSeparators(record).toLocal8Bit());
        const QString recorder =
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/linkrecorder.exe"));
        QVERIFY(QFile::exists(recorder));
        QVERIFY(registerHttpHandler(QStringLiteral("\"%1\" \"%2\"").arg(recorder, QStringLiteral("%1"))));

        BoxRecorder boxes;
        FakeService service;
        qputenv("QUORRIN_SERVICE_ROOT", service.root().toLatin1());
        MainWindow window(defaultSettingsStoreFactory());
        const MainWindowControls ui(window);
        window.show();
        clickLink(ui.homeLink);
        QTRY_COMPARE_WITH_TIMEOUT(fileText(record), service.root() + QStringLiteral("/\n"), 20000);
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(service.connections(), 0);
        QVERIFY(window.close());
        qunsetenv("QUORRIN_LINK_RECORD");
    }

    // Each address goes to the shell owned by the main window: the links of
    // the strip, the purchase link and the searches.
    void shellOpensForTheMainWindow()
    {
        static QList<std::pair<QString, win32::WindowHandle>> opened;
        opened.clear();
        win32::setShellOpen([](const std::wstring& address, win32::WindowHandle owner) {
            opened.append({QString::fromStdWString(address), owner});
            return true;
        });
        const auto restore = qScopeGuard([] { win32::setShellOpen(nullptr); });
        BoxRecorder boxes;
        FakeService service;
        qputenv("QUORRIN_SERVICE_ROOT", service.root().toLatin1());
        MainWindow window(defaultSettingsStoreFactory());
        const MainWindowControls ui(window);
        window.show();
        const auto owner = reinterpret_cast<win32::WindowHandle>(window.winId());
        QVERIFY(owner);

        clickLink(ui.homeLink);
        clickLink(ui.feedbackLink);
        service.enqueue(FakeService::ok("n,http://shop.test/go?id=1,1,2,3"));
        ui.addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=1"));
        ui.lookupButton->click();
        ui.purchaseButton->click();
        ui.marketplaceButton->click();
        ui.mallButton->click();
        QTRY_COMPARE(opened.size(), 5);
        QCOMPARE(opened[0].first, service.root() + QStringLiteral("/"));
        QCOMPARE(opened[2].first, QStringLiteral("http://shop.test/go?id=1"));
        for (const auto& [address, by] : opened)
            QVERIFY2(by == owner, qPrintable(address));
        QVERIFY(boxes.boxes.isEmpty());
        QVERIFY(window.close());
    }
};

QTEST_MAIN(WindowsTest)
#include "tst_windows.moc"
