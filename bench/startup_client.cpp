// The client's start-up as app/main.cpp does it, with the first-frame probe.
#include "app/Unit1.h"
#include "app/skin.h"
#include "bench/firstframe.h"
#include "platform/errorreport.h"

#include <QScreen>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int idleMs = argc > 1 ? std::atoi(argv[1]) : 500;
    QApplication::setApplicationName(QStringLiteral("Quorrin"));
    QApplication::setQuitOnLastWindowClosed(false);
    applySkin(app);

    TForm1 window(defaultSettingsStoreFactory());
    QObject::connect(&window, &TForm1::closed, &app, [] { whenNoHandlerRuns([] { QApplication::quit(); }); });
    if (const QScreen* screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    FirstFrameProbe probe(&window, idleMs);
    window.show();
    return QApplication::exec();
}
