// Waits on the sound server's client library: its threaded main loop, bounded by a deadline, and
// the one connection of the program's own that playback keeps open.
#pragma once

#include <chrono>
#include <pulse/pulseaudio.h>
#include <string>

// Waits on the loop, its lock held, until done() holds or the deadline passes (a timer on the
// loop wakes the wait then); whether done() came. The context times the wait.
template <class Done>
bool WaitOnServerLoop(pa_threaded_mainloop* loop, pa_context* context,
                      std::chrono::steady_clock::time_point deadline, Done done) {
    struct Timer {
        pa_threaded_mainloop* loop;
        bool rang = false;
        static void Ring(pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
            auto* self = static_cast<Timer*>(user);
            self->rang = true;
            pa_threaded_mainloop_signal(self->loop, 0);
        }
    } timer{loop};
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    pa_usec_t at = pa_rtclock_now() + pa_usec_t(left.count() > 0 ? left.count() : 0);
    pa_time_event* event = pa_context_rttime_new(context, at, &Timer::Ring, &timer);
    while (!done() && !timer.rang)
        pa_threaded_mainloop_wait(loop);
    if (event) pa_threaded_mainloop_get_api(loop)->time_free(event);
    return done();
}

// The program's connection to the sound server the environment names, on a loop of its own that
// runs for the rest of the process; made again after the server went away, or when the
// environment names another.
class ServerConnection {
  public:
    enum class Answer { Ready, NoServer, NoAnswer };
    static ServerConnection& Get();
    // Starts connecting, when not connected or connecting, and returns at once.
    void Begin();
    pa_threaded_mainloop* Loop() const { return loop_; }
    // With the loop locked: connects when not connected, and waits for the connection until the
    // deadline. NoServer when none took it; NoAnswer when one did but never got ready.
    Answer Ready(std::chrono::steady_clock::time_point deadline);
    pa_context* Context() const { return context_; } // under the loop's lock, once Ready
    // Whether the server is PipeWire's (through its PulseAudio-protocol server); once Ready.
    bool OnPipeWire() const { return pipeWire_; }

  private:
    ServerConnection();
    void Connect(); // under the loop's lock
    static void Changed(pa_context* c, void* user);
    static void Described(pa_context* c, const pa_server_info* info, void* user);
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool reached_ = false;   // the server took the connection under way
    bool described_ = false; // it said what server it is
    bool pipeWire_ = false;
    std::string server_; // the server the environment named for it
};
