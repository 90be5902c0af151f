#include "app/application.h"

#include "app/mainwindow.h"
#include "app/skin.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "widgets/translations.h"

#include <QApplication>
#include <QFont>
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
    // Windows' platform gives the tab bar, the list headers and the message
    // boxes fonts of its own, which do not follow the window's; under Wine
    // they come out in the Kai face. Setting the application's font drops
    // them: those take the window font from the controls around them, and a
    // message box takes the window's face at the system's size.
    QFont font = QApplication::font();
    font.setFamilies(windowFont().families());
    QApplication::setFont(font);
    installQtTranslations();
    applySkin(app);
}

QPoint placedWithin(const QRect& frame, const QRect& available)
{
    // Centred on each axis; then moved inside where the frame fits, else
    // against the top or left edge, so the title bar is never out of reach.
    const auto axis = [](int length, int start, int room) {
        if (length > room)
            return start;
        return start + (room - length) / 2;
    };
    return {axis(frame.width(), available.left(), available.width()),
            axis(frame.height(), available.top(), available.height())};
}

void showMainWindow(MainWindow& window)
{
    QObject::connect(&window, &MainWindow::closed, qApp, [] { whenNoHandlerRuns([] { QApplication::quit(); }); });
    // The native window first, so that its frame is known where the
    // platform tells it before the window shows.
    window.winId();
    if (const QScreen* screen = window.screen())
        window.move(placedWithin(window.frameGeometry(), screen->availableGeometry()));
    window.show();
}

}  // namespace quorrin
