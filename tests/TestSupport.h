// Shared window-test helpers: a scratch folder, scripted dialogs and boxes, the event loop.
#pragma once

#include "TestData.h"
#include "TestDoubles.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Runs the event loop for ms milliseconds: for what runs in real time (a paced device, a playback).
void Pump(int ms);
// Delivers every message posted so far, and those their handlers post in turn, without waiting:
// what a stepped simulated device hands over is there once this returns.
void DeliverPosted();
// Runs the event loop until done() holds, for at most timeoutMs (a generous budget for a busy
// machine); returns done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000);

// Runs act(widget) once a modal widget of type T is up, checked every 50 ms for up to budgetMs
// while the caller's own modal loop runs; *seen tells whether it came.
template <class T, class Act> void WhenModal(Act act, bool* seen, int budgetMs = 30000);

// Starts a shell command in its own process group; the group is killed with the object.
class Child {
  public:
    explicit Child(const std::string& command);
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Waits for the command to end by itself; its exit status, or -1 when it did not exit.
    int Wait();
    // Kills the group with SIGKILL and waits for the command.
    void Stop();

  private:
    int pid_ = -1;
};

// Waits up to budgetMs for a file to hold a whole line that starts with prefix; the rest of that
// line, or the empty string when none came.
std::string WaitForLine(const std::string& path, const std::string& prefix, int budgetMs = 30000);

// A fresh current folder for one test, removed afterwards.
// Standard error's descriptor pointed at a file of its own while the object lives.
class StandardErrorCapture {
  public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    // What reached the descriptor so far.
    std::string Text() const;

  private:
    std::string path_;
    int saved_ = -1;
};

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_, previous_;
};

// Records every message box and answers from a script (IDOK when the script is empty).
struct BoxLog {
    BoxLog();
    ~BoxLog();
    std::vector<MessageBoxCall> Calls;
    std::deque<int> Answers;
};

// Answers file dialogs from a script; an empty optional is a cancel.
struct ChooserScript {
    ChooserScript();
    ~ChooserScript();
    std::deque<std::optional<std::string>> Names;
    std::vector<std::string> Titles;
};

#include <QApplication>
#include <QTimer>

template <class T, class Act> void WhenModal(Act act, bool* seen, int budgetMs) {
    auto* timer = new QTimer;
    auto* waited = new int(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
            *seen = true;
            timer->stop();
            timer->deleteLater();
            delete waited;
            act(widget);
            return;
        }
        if ((*waited += 50) < budgetMs) return;
        timer->stop();
        timer->deleteLater();
        delete waited;
    });
    *seen = false;
    timer->start(50);
}
