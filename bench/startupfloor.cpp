// The floor of the start-up figures: a minimal Qt Widgets program showing one
// window of the given size.
#include "bench/firstframe.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const FloorArguments args = floorArguments(argc, argv);
    QWidget window;
    window.setFixedSize(args.width, args.height);
    FirstFrameProbe probe(&window, args.idleMs);
    window.show();
    return QApplication::exec();
}
