#include "app/Unit1.h"
#include "app/application.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    setUpApplication(app);
    TForm1 window(defaultSettingsStoreFactory());
    showMainWindow(window);
    return QApplication::exec();
}
