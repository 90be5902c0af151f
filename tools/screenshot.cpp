// Renders every page of the main window, and both dialogs, to PNG files in
// the folder given, for eyes to check against the layout.
#include "account/logindialog.h"
#include "account/registrationdialog.h"
#include "app/mainwindow.h"
#include "app/skin.h"
#include "tests/support/memorysettingsstore.h"
#include "platform/messageboxes.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

using namespace quorrin;

namespace {
// Boxes are not part of the pictures: a page whose load finds no service
// would otherwise wait for a click on its failure message.
class NoBoxes final : public MessageBoxes {
public:
    void show(QWidget*, const QString&, const QString&, BoxIcon) override {}
    void showWithCopy(QWidget*, const QString&, const QString&, const QString&) override {}
};
}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorrin"));
    quorrin::applySkin(app);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quorrin-screenshot FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    NoBoxes boxes;
    setMessageBoxes(&boxes);
    // A scratch store: pictures never touch the user's settings.
    MemoryRegistry registry;
    quorrin::MainWindow window(registry.factory());
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    window.show();
    const char* names[] = {"page1-lookup", "page2-purchases", "page3-withdrawals", "page4-search"};
    bool ok = true;
    for (int page = 0; page < 4; ++page) {
        tabs->setCurrentIndex(page);
        QApplication::processEvents();
        ok &= window.grab().save(folder + QStringLiteral("/%1.png").arg(QLatin1String(names[page])));
    }
    quorrin::LoginDialog login(window.session(), window.channel(), &window);
    login.show();
    QApplication::processEvents();
    ok &= login.grab().save(folder + QStringLiteral("/dialog-login.png"));
    quorrin::RegistrationDialog reg(window.session(), window.channel(), &window);
    reg.show();
    QApplication::processEvents();
    ok &= reg.grab().save(folder + QStringLiteral("/dialog-reg.png"));
    return ok ? 0 : 1;
}
