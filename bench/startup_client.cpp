// The client's start-up as app/main.cpp does it, with the first-frame probe.
#include "app/Unit1.h"
#include "app/application.h"
#include "bench/firstframe.h"

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int idleMs = argc > 1 ? std::atoi(argv[1]) : 500;
    setUpApplication(app);
    TForm1 window(defaultSettingsStoreFactory());
    FirstFrameProbe probe(&window, idleMs);
    showMainWindow(window);
    return QApplication::exec();
}
