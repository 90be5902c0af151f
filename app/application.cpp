#include "app/application.h"

#include "app/mainwindow.h"
#include "app/skin.h"
#include "widgets/errorreport.h"
#include "widgets/translations.h"

#include <QApplication>
#include <QScreen>

namespace quorrin {

void setUpApplication(QApplication& app)
{
    // The title names the program in the task bar and captions the general
    // error report.
    QApplication::setApplicationName(QStringLiteral("Quorrin"));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorrin.Quorrin"));
    // The program ends when the main window has closed and no handler is
    // waiting for a reply any more; quitting on the close itself would end a
    // waiting request's nested wait early.
    QApplication::setQuitOnLastWindowClosed(false);
    installQtTranslations();
    applySkin(app);
}

void showMainWindow(MainWindow& window)
{
    QObject::connect(&window, &MainWindow::closed, qApp, [] { whenNoHandlerRuns([] { QApplication::quit(); }); });
    if (const QScreen* screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
}

}  // namespace quorrin
