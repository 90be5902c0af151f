#include "cli.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // Qt SQL loads its drivers through the application object.
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return quorrin::runCommand(args);
}
