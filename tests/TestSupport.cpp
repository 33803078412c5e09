/*
 * Ties process-wide state to the lifetime of test objects and waits on events, child processes and
 * files. StandardErrorCapture, ScratchDir, BoxLog and ChooserScript each change one global thing
 * in the constructor and put it back or clear it in the destructor. WaitForLine is built on
 * PumpUntil, so the event loop keeps turning while it polls a file.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

StandardErrorCapture::StandardErrorCapture()
    : path_("/tmp/sonmara-stderr-" + std::to_string(getpid())) {
    // Text still buffered goes out through the old descriptor, not into the capture file.
    std::fflush(stderr);
    int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_ = dup(STDERR_FILENO);
    if (file >= 0) dup2(file, STDERR_FILENO);
    if (file >= 0) close(file);
}

StandardErrorCapture::~StandardErrorCapture() {
    std::fflush(stderr);
    // dup2 makes descriptor 2 the original target again, which also closes the capture file's last
    // descriptor here.
    if (saved_ >= 0) dup2(saved_, STDERR_FILENO), close(saved_);
    unlink(path_.c_str());
}

std::string StandardErrorCapture::Text() const {
    std::fflush(stderr);
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/sonmara-case-XXXXXX";
    dir_ = mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
}

ScratchDir::~ScratchDir() {
    // The process leaves the folder before it is deleted, so the current directory stays a real
    // one.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

BoxLog::BoxLog() {
    // The responder holds this object's address, so the destructor has to unregister it before the
    // object goes.
    SetMessageBoxResponder([this](const MessageBoxCall& call) {
        Calls.push_back(call);
        if (Answers.empty()) return 1;
        int answer = Answers.front();
        Answers.pop_front();
        return answer;
    });
}
BoxLog::~BoxLog() {
    SetMessageBoxResponder(nullptr);
}

ChooserScript::ChooserScript() {
    SetFileChooser([this](const std::string& title) -> std::optional<std::string> {
        Titles.push_back(title);
        if (Names.empty()) return std::nullopt;
        auto name = Names.front();
        Names.pop_front();
        return name;
    });
}
ChooserScript::~ChooserScript() {
    SetFileChooser(nullptr);
}

void DeliverPosted() {
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents();
}

// done() is asked once a turn and its answer kept: a state that other threads change (a call
// into the sound library begun or ended) may hold at one look and not at the next.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        // The state is checked before the clock, so even a timeout of 0 gets one look.
        if (done()) return true;
        if (t.elapsed() >= timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}

Child::Child(const std::string& command) {
    pid_ = fork();
    if (pid_ == 0) {
        // The child leads a group numbered by its own pid, which lets Stop reach the shell's
        // children through the negative pid.
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
}

int Child::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    // Once reaped, the pid may be reused, so it is forgotten and a later Stop from the destructor
    // does nothing.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Child::Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string WaitForLine(const std::string& path, const std::string& prefix, int budgetMs) {
    std::string found;
    PumpUntil(
        [&] {
            std::ifstream in(path);
            // A last line without its newline sets eof and is passed over, so a half-written line
            // is left for a later turn, which opens the file afresh.
            for (std::string line; std::getline(in, line) && !in.eof();)
                if (line.rfind(prefix, 0) == 0) return found = line.substr(prefix.size()), true;
            return false;
        },
        budgetMs);
    return found;
}
