// The floor of the start-up figures: a minimal Qt Widgets program showing one
// window of the given size.
#include "bench/firstframe.h"

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int width = argc > 1 ? std::atoi(argv[1]) : 619;
    const int height = argc > 2 ? std::atoi(argv[2]) : 556;
    const int idleMs = argc > 3 ? std::atoi(argv[3]) : 500;
    QWidget window;
    window.setFixedSize(width, height);
    FirstFrameProbe probe(&window, idleMs);
    window.show();
    return QApplication::exec();
}
