#pragma once

#include "app/Unit1.h"
#include "platform/memorysettingsstore.h"
#include "tests/support/fakeservice.h"
#include "tests/support/recorders.h"

#include <QAccessible>
#include <QApplication>
#include <QDebug>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// A main window on the offscreen platform, wired to a fake service (through
// QUORRIN_SERVICE_ROOT), an in-memory settings registry, and recorders for
// message boxes and the browser.
struct WindowFixture {
    MemoryRegistry registry;
    FakeService service;
    BoxRecorder boxes;
    BrowserRecorder browser;
    std::unique_ptr<TForm1> window;

    WindowFixture()
    {
        qputenv("QUORRIN_SERVICE_ROOT", service.root().toLatin1());
        window = std::make_unique<TForm1>(registry.factory());
    }
    ~WindowFixture() { window.reset(); }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;
};

// Runs `act` on the next modal widget (a dialog shown with exec()) once it is
// up; checks with a bound of `timeoutMs`, driven by the event loop.
inline void whenModal(std::function<void(QWidget*)> act, int timeoutMs = 10000)
{
    auto* timer = new QTimer;
    auto left = std::make_shared<int>(timeoutMs / 10);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, left] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        } else if (--*left <= 0) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// No two visible controls of a page share the name a screen reader tells
// them by; a clash is named in the test's output.
inline bool namesOnThePageAreUnique(QWidget* page)
{
    QStringList seen;
    for (QWidget* control : page->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(page))
            continue;
        const QString name = QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        if (name.isEmpty())
            continue;
        if (seen.contains(name)) {
            qWarning() << "two controls named" << name;
            return false;
        }
        seen.append(name);
    }
    return true;
}

// No top-level window may be left over after a GUI test.
inline bool noWindowsLeft()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return false;
    return true;
}
