// Message windows over QObject with posted custom events.
#include "Messages.h"

#include "Dispatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>
#include <set>

namespace {
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::User + 17);

struct MessageEvent : QEvent {
    explicit MessageEvent(TMessage m) : QEvent(kMessageEvent), message(m) {}
    TMessage message;
};

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}
std::set<HWND>& Live() {
    static std::set<HWND> live;
    return live;
}
} // namespace

struct MessageWindow : QObject {
    explicit MessageWindow(TWndMethod m) : method(std::move(m)) {}
    bool event(QEvent* e) override {
        // The poster made the event under this lock: taking it orders this thread after the
        // poster in a way the race checker sees (the event queue's own lock it cannot see).
        { std::lock_guard guard(Lock()); }
        if (e->type() != kMessageEvent) return QObject::event(e);
        TMessage message = static_cast<MessageEvent*>(e)->message;
        Dispatch([&] { method(message); });
        return true;
    }
    TWndMethod method;
};

HWND AllocateHWnd(TWndMethod method) {
    auto* window = new MessageWindow(std::move(method));
    std::lock_guard guard(Lock());
    Live().insert(window);
    return window;
}

void DeallocateHWnd(HWND window) {
    if (!window) return;
    {
        std::lock_guard guard(Lock());
        Live().erase(window);
    }
    QCoreApplication::removePostedEvents(window);
    delete window; // NOLINT(cppcoreguidelines-owning-memory): the window AllocateHWnd made
}

bool PostMessageA(HWND window, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard guard(Lock());
    if (!Live().contains(window)) return false;
    // The event queue takes the event and deletes it once delivered.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
    QCoreApplication::postEvent(window, new MessageEvent(TMessage{msg, wParam, lParam, 0}));
    return true;
}
