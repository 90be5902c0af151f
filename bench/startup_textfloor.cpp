// A second, fairer floor of the start-up figures: the minimal window of the
// given size with two lines of Chinese text, one in each of the client's two
// faces. It pays what any window showing this text pays (fontconfig, the
// search for faces the system lacks, CJK glyphs), and nothing else of the
// client.
#include "app/widgets.h"
#include "bench/firstframe.h"

#include <QLabel>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int width = argc > 1 ? std::atoi(argv[1]) : 619;
    const int height = argc > 2 ? std::atoi(argv[2]) : 556;
    const int idleMs = argc > 3 ? std::atoi(argv[3]) : 500;
    QWidget window;
    window.setFixedSize(width, height);
    auto* plain = new QLabel(QStringLiteral("宝贝名称：无线蓝牙耳机，降噪版"), &window);
    plain->setFont(windowFont());
    plain->move(20, 20);
    auto* kai = new QLabel(QStringLiteral("请粘贴您要购买的宝贝地址："), &window);
    kai->setFont(kaiFont(16));
    kai->move(20, 60);
    FirstFrameProbe probe(&window, idleMs);
    window.show();
    return QApplication::exec();
}
