// The client's start-up as app/main.cpp does it, with the first-frame probe.
#include "app/application.h"
#include "app/mainwindow.h"
#include "platform/systemsettingsstore.h"
#include "bench/firstframe.h"

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int idleMs = argc > 1 ? std::atoi(argv[1]) : 500;
    quorrin::setUpApplication(app);
    quorrin::MainWindow window(quorrin::defaultSettingsStoreFactory());
    FirstFrameProbe probe(&window, idleMs);
    quorrin::showMainWindow(window);
    return QApplication::exec();
}
