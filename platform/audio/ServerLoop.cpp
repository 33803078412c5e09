// The program's one connection to the sound server.
#include "ServerLoop.h"

#include <cstdlib>
#include <cstring>

ServerConnection& ServerConnection::Get() {
    // Never destroyed: its loop serves streams until the process ends.
    static auto* connection = new ServerConnection; // NOLINT(cppcoreguidelines-owning-memory)
    return *connection;
}

ServerConnection::ServerConnection() : loop_(pa_threaded_mainloop_new()) {
    if (loop_) pa_threaded_mainloop_start(loop_);
}

// Connect only sets the connection going; its later steps run in callbacks on the loop's thread,
// so the lock is held briefly.
void ServerConnection::Begin() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    Connect();
    pa_threaded_mainloop_unlock(loop_);
}

namespace {
// The server the environment names now; "" for the library's default places.
std::string NamedServer() {
    const char* named = std::getenv("PULSE_SERVER");
    return named ? named : "";
}
} // namespace

// Keeps a context that is ready or still connecting while PULSE_SERVER is unchanged, so Begin and
// Ready can both call this; otherwise drops it and makes a new one.
void ServerConnection::Connect() {
    bool good = context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
    if (good && server_ == NamedServer()) return;
    if (context_) {
        // Cleared first, since disconnecting changes the state and would call Changed for the old
        // context.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    // These describe the old context; a stale described_ would end Ready's wait before the new
    // server has said what it is.
    reached_ = described_ = pipeWire_ = false;
    server_ = NamedServer();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Sonmara");
    if (!context_) return;
    pa_context_set_state_callback(context_, &Changed, this);
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

void ServerConnection::Changed(pa_context* c, void* user) {
    auto* self = static_cast<ServerConnection*>(user);
    pa_context_state_t state = pa_context_get_state(c);
    // This state follows the transport's connection, so a deadline passing from here on gives
    // NoAnswer, and one passing earlier NoServer.
    if (state == PA_CONTEXT_AUTHORIZING) self->reached_ = true;
    if (state == PA_CONTEXT_READY)
        pa_operation_unref(pa_context_get_server_info(c, &Described, user));
    pa_threaded_mainloop_signal(self->loop_, 0);
}

void ServerConnection::Described(pa_context*, const pa_server_info* info, void* user) {
    auto* self = static_cast<ServerConnection*>(user);
    // Set even when info is null, so that a failed query ends Ready's wait, with pipeWire_ false.
    self->described_ = true;
    self->pipeWire_ = info && info->server_name && std::strstr(info->server_name, "PipeWire");
    pa_threaded_mainloop_signal(self->loop_, 0);
}

ServerConnection::Answer ServerConnection::Ready(std::chrono::steady_clock::time_point deadline) {
    if (!loop_) return Answer::NoServer;
    Connect();
    if (!context_) return Answer::NoServer;
    // A ready context is not enough: OnPipeWire needs the reply that Described receives. A failed
    // context settles at once, without using up the deadline.
    auto settled = [this] {
        pa_context_state_t s = pa_context_get_state(context_);
        return (s == PA_CONTEXT_READY && described_) || !PA_CONTEXT_IS_GOOD(s);
    };
    if (!WaitOnServerLoop(loop_, context_, deadline, settled))
        return reached_ ? Answer::NoAnswer : Answer::NoServer;
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) return Answer::Ready;
    return Answer::NoServer;
}
