/*
 * Carries status across threads: post() queues an event from the worker, and event() delivers it
 * on the receiver's thread, either to the attached window or counted as dropped.
 */
#include "app/status_receiver.h"

#include <QCoreApplication>

#include "app/main_window.h"

void StatusReceiver::post(void* receiver, bool connected, const char16_t* text) {
    QCoreApplication::postEvent(static_cast<StatusReceiver*>(receiver),
                                new StreamStatusEvent(connected, text));
}

bool StatusReceiver::event(QEvent* event) {
    if (event->type() != StreamStatusEvent::kType) return QObject::event(event);
    const auto* status = static_cast<const StreamStatusEvent*>(event);
    if (window_) {
        window_->showStatus(status->connected, status->text);
    } else {
        ++dropped_;
    }
    return true;
}
