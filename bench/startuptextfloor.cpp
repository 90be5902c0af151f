// A second, fairer floor of the start-up figures: the minimal window of the
// given size with two lines of Chinese text, one in each of the client's two
// faces. It pays what any window showing this text pays (fontconfig, the
// search for faces the system lacks, CJK glyphs), and nothing else of the
// client.
#include "widgets/controls.h"
#include "bench/firstframe.h"

#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const FloorArguments args = floorArguments(argc, argv);
    QWidget window;
    window.setFixedSize(args.width, args.height);
    auto* plain = new QLabel(QStringLiteral("宝贝名称：无线蓝牙耳机，降噪版"), &window);
    plain->setFont(quorrin::windowFont());
    plain->move(20, 20);
    auto* kai = new QLabel(QStringLiteral("请粘贴您要购买的宝贝地址："), &window);
    kai->setFont(quorrin::kaiFont(16));
    kai->move(20, 60);
    FirstFrameProbe probe(&window, args.idleMs);
    window.show();
    return QApplication::exec();
}
