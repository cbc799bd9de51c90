// Connection status from the stream client's worker thread to the main
// window. The worker posts an event to this receiver, which outlives the
// worker; the receiver hands it to the window while one is attached and
// drops it otherwise, so that no report reaches a window that is gone.
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>

class MainWindow;

// The stream client's report: connected or not, and one of the context's
// status texts (which stay valid until the context is closed).
class StreamStatusEvent : public QEvent {
  public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 100);
    StreamStatusEvent(bool connected, const char16_t* text)
        : QEvent(kType), connected(connected), text(text) {}
    const bool connected;
    const char16_t* const text;
};

class StatusReceiver : public QObject {
  public:
    // The stream client's StatusSink: runs on the worker thread.
    static void post(void* receiver, bool connected, const char16_t* text);

    void attach(MainWindow* window) { window_ = window; }
    void detach() { window_ = nullptr; }

    // Reports that arrived with no window attached.
    uint64_t dropped() const { return dropped_; }

  protected:
    bool event(QEvent* event) override;

  private:
    MainWindow* window_ = nullptr;
    uint64_t dropped_ = 0;
};
