// The sound server's sources through its client library, on a main loop of the caller's own that
// runs only until the deadline; the device ids that stand for named inputs.
#include "SoundInputs.h"

#include "MMSystem.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <pulse/pulseaudio.h>

namespace {
// One query's state, filled by callbacks that run inside pa_mainloop_dispatch on the caller's own
// thread, so it needs no lock. A ready context asks for the sources; done or failed ends the loop
// in ServerSources.
struct Listing {
    std::vector<SoundInput> inputs;
    bool connected = false, done = false, failed = false;

    static void StateChanged(pa_context* c, void* user) {
        auto* self = static_cast<Listing*>(user);
        pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) self->failed = true;
        // Authorizing follows an accepted connection, so a server that hangs from there on counts
        // as NoAnswer, while one that takes no connection leaves this false and counts as
        // NoServer.
        if (state == PA_CONTEXT_AUTHORIZING) self->connected = true;
        if (state == PA_CONTEXT_READY)
            pa_operation_unref(pa_context_get_source_info_list(c, &Source, user));
    }
    static void Source(pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* self = static_cast<Listing*>(user);
        // eol is 0 with each source, positive after the last and negative on an error; an error
        // sets both flags, and the partial list is then dropped.
        if (eol < 0) self->failed = true;
        if (eol) self->done = true;
        if (eol || !info || !info->name) return;
        std::string name = info->description ? info->description : info->name;
        self->inputs.push_back({std::string("pulse:") + info->name, name});
    }
};

// Device ids from here up stand for the inputs named so far, in the order they were first named.
constexpr unsigned kFirstNamedInput = 0x40000000u;

// An id's position here makes its device number, so ids are only appended: removing or moving one
// would make numbers already handed out stand for other inputs.
struct NamedInputs {
    std::mutex lock;
    std::vector<std::string> ids;
};
NamedInputs& Named() {
    static NamedInputs named;
    return named;
}

struct LoopDeleter {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};

} // namespace

ServerListing ServerSources(std::chrono::milliseconds budget) {
    auto deadline = std::chrono::steady_clock::now() + budget;
    std::unique_ptr<pa_mainloop, LoopDeleter> loop(pa_mainloop_new());
    pa_context* context =
        loop ? pa_context_new(pa_mainloop_get_api(loop.get()), "Sonmara inputs") : nullptr;
    if (!context) return {};
    Listing listing;
    pa_context_set_state_callback(context, &Listing::StateChanged, &listing);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        listing.failed = true;
    while (!listing.done && !listing.failed) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        // The wait is in microseconds and worked out afresh each turn, so a run of events cannot
        // stretch the budget: 300 ms into a budget of 1000, poll waits at most 700000.
        if (left.count() <= 0 || pa_mainloop_prepare(loop.get(), int(left.count())) < 0 ||
            pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0)
            break;
    }
    // Disconnecting changes the context's state, so the callback comes off first; the context is
    // let go before its loop, which is freed on return.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    using Answer = ServerListing::Answer;
    if (listing.done && !listing.failed) return {Answer::Listed, listing.inputs};
    return {listing.connected ? Answer::NoAnswer : Answer::NoServer, {}};
}

std::vector<SoundInput> waveInListInputs() {
    return CurrentCaptureDriver().Inputs();
}

unsigned waveInDeviceOfInput(const std::string& inputId) {
    if (inputId.empty()) return WAVE_MAPPER;
    NamedInputs& named = Named();
    std::lock_guard hold(named.lock);
    auto at = std::find(named.ids.begin(), named.ids.end(), inputId);
    // The first id named gets 0x40000000, the second 0x40000001, and naming the first again gives
    // 0x40000000.
    if (at == named.ids.end()) at = named.ids.insert(named.ids.end(), inputId);
    return kFirstNamedInput + unsigned(at - named.ids.begin());
}

std::optional<std::string> waveInInputOfDevice(unsigned deviceId) {
    if (deviceId == WAVE_MAPPER || deviceId < kFirstNamedInput) return std::nullopt;
    NamedInputs& named = Named();
    std::lock_guard hold(named.lock);
    size_t index = deviceId - kFirstNamedInput;
    if (index >= named.ids.size()) return std::nullopt;
    return named.ids[index];
}
