// The signals that ask a program to end (a logout, a shutdown, Ctrl+C in its terminal) close the
// main window as its close button does, so that what it holds is finished first.
#include "EndSignals.h"
#include "QtBridge.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
int endPipe[2] = {-1, -1};
// Set once the window has closed: a further signal then ends a slow exit at once.
volatile std::sig_atomic_t windowClosed = 0;

// Only what is safe in a signal handler: one byte into the pipe, or the signal's own default.
void OnEndSignal(int signal) {
    if (windowClosed) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    char byte = 1;
    ssize_t written = write(endPipe[1], &byte, 1);
    static_cast<void>(written);
}

// A signal the program was started with ignored (nohup, a script's background job) stays so.
void CatchUnlessIgnored(int signal) {
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}
} // namespace

void CloseOnEndSignals(const std::function<bool()>& closeWindow) {
    if (endPipe[0] >= 0 || pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier =
        QtOwned<QSocketNotifier>(endPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    auto* retry = QtOwned<QTimer>(notifier);
    retry->setInterval(100);
    // A window busy with an edit refuses to close: it is asked again until it does.
    QObject::connect(retry, &QTimer::timeout, [retry, closeWindow] {
        Dispatch([&] {
            if (!closeWindow()) return;
            retry->stop();
            windowClosed = 1;
        });
    });
    QObject::connect(notifier, &QSocketNotifier::activated, [retry] {
        char bytes[16];
        while (read(endPipe[0], bytes, sizeof bytes) > 0) {
        }
        retry->start();
    });
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        CatchUnlessIgnored(signal);
}

namespace {
std::function<void()>& AbruptExitFinish() {
    static auto* finish = new std::function<void()>; // NOLINT(cppcoreguidelines-owning-memory)
    return *finish;
}
} // namespace

void FinishAtAbruptExit(std::function<void()> finish) {
    static bool registered = std::atexit([] {
                                 if (AbruptExitFinish()) AbruptExitFinish()();
                             }) == 0;
    static_cast<void>(registered);
    AbruptExitFinish() = std::move(finish);
}

void EndSignalsEndAtOnce() {
    windowClosed = 1;
}
