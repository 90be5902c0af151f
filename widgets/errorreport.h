#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace quorrin {

// The general error report: an error that escapes an event handler is shown
// in the application's box, captioned with the application title, with the
// stop icon; then the program goes on with the next event.
void reportError(QString text);

// The report's text: a "." is added when the last character's code is higher
// than that of ".".
QString errorReportText(QString text);

// Runs a handler, sending an error that escapes it to the general error
// report. No exception crosses Qt's event dispatch.
void runHandler(const std::function<void()>& handler);

// How many handlers run through runHandler are on the stack right now.
int runningHandlers();

// Runs the action once no handler is running: at once when none is, else
// when the outermost one has returned to the event loop. The application
// ends this way, so that a handler waiting for a reply finishes first.
void whenNoHandlerRuns(std::function<void()> action);

// Connects a signal to a handler through runHandler.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connectHandler(Sender* sender, Signal signal, QObject* context, Handler handler)
{
    return QObject::connect(sender, signal, context, [handler](auto&&...) { runHandler(handler); });
}

}  // namespace quorrin
