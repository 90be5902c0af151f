/*
 * Starts the program; the window, declared after the application object it needs, is destroyed
 * before it on return.
 */
#include "app/application.h"
#include "app/mainwindow.h"
#include "platform/systemsettingsstore.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    quorrin::setUpApplication(app);
    quorrin::MainWindow window(quorrin::defaultSettingsStoreFactory());
    quorrin::showMainWindow(window);
    return QApplication::exec();
}
