// The sources' watch over the PulseAudio client library: a threaded main loop of its own,
// subscribed to the server's sources, listing them on each one added or removed and posting the
// list to a message window of the owner's thread.
#include "SoundInputsWatch.h"

#include "Messages.h"

#include <mutex>
#include <pulse/pulseaudio.h>

namespace {
constexpr unsigned kListedMessage = WM_USER + 1;
constexpr pa_usec_t kConnectAgainEvery = 3000000;
} // namespace

// Two threads meet here: callbacks on the loop's thread work on the context, the listing and the
// flags, and the result crosses to the owner's thread in latest, under lock, announced by a window
// message.
struct SoundInputsWatch::Impl {
    Listed listed;
    HWND window = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;   // on the loop's thread
    std::vector<SoundInput> listing; // on the loop's thread: the listing under way
    bool listingUnderWay = false, listAgain = false, retrying = false;
    std::mutex lock;
    std::vector<SoundInput> latest; // under lock: the last whole listing

    void Connect() {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Sonmara input list");
        if (!context) return;
        pa_context_set_state_callback(context, &StateChanged, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            ConnectLater();
    }
    // The server went, or never came: looked for again after a while, from a fresh context.
    void ConnectLater() {
        // One timer at a time, even if a failure arrives both by the state callback and by
        // connect's return value. The old context stays until ConnectAgain, since this can run
        // inside that context's own callback.
        if (retrying) return;
        retrying = true;
        pa_context_set_state_callback(context, nullptr, nullptr);
        // A listing cut off with the old connection will not finish; left set, the flag would make
        // List on the new context only note a repeat and return.
        listingUnderWay = listAgain = false;
        timeval at{};
        // The timer takes a time of day, so the three seconds are added to the present time.
        pa_timeval_add(pa_gettimeofday(&at), kConnectAgainEvery);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        api->time_new(api, &at, &ConnectAgain, this);
    }
    static void StateChanged(pa_context* c, void* user) {
        auto* self = static_cast<Impl*>(user);
        pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
            // Subscribed before listing, so that a source that appears during the first listing
            // raises an event and gets a second one.
            pa_context_set_subscribe_callback(c, &Event, user);
            pa_operation_unref(
                pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr));
            self->List(c); // the server came: what it has now
        }
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) self->ConnectLater();
    }
    static void ConnectAgain(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* user) {
        api->time_free(e);
        auto* self = static_cast<Impl*>(user);
        self->retrying = false;
        if (self->context) pa_context_unref(self->context);
        self->context = nullptr;
        self->Connect();
    }
    static void Event(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* user) {
        auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) return; // a source's state or volume
        static_cast<Impl*>(user)->List(c);
    }
    // Runs one listing at a time: three events during a listing leave a single repeat, begun by
    // Source when the current one ends.
    void List(pa_context* c) {
        if (listingUnderWay) {
            listAgain = true;
            return;
        }
        listingUnderWay = true;
        listing.clear();
        pa_operation_unref(pa_context_get_source_info_list(c, &Source, this));
    }
    static void Source(pa_context* c, const pa_source_info* info, int eol, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (!eol && info && info->name) {
            self->listing.push_back({std::string("pulse:") + info->name,
                                     info->description ? info->description : info->name});
            return;
        }
        if (!eol) return;
        self->listingUnderWay = false;
        // An error ends the listing with a negative eol and tells nothing, so latest keeps the
        // last whole list.
        if (eol > 0) self->Tell();
        if (self->listAgain) {
            self->listAgain = false;
            self->List(c);
        }
    }
    void Tell() {
        {
            std::lock_guard hold(lock);
            latest = listing;
        }
        // If two posts wait before the owner's thread gets to them, both deliver the newest list,
        // as latest holds no other.
        PostMessageA(window, kListedMessage, 0, 0);
    }
};

SoundInputsWatch::SoundInputsWatch(Listed listed) : impl_(std::make_unique<Impl>()) {
    impl_->listed = std::move(listed);
    impl_->window = AllocateHWnd([impl = impl_.get()](TMessage& m) {
        if (m.Msg != kListedMessage) return;
        std::vector<SoundInput> inputs;
        {
            // Copied so that listed runs without the lock and the loop's thread does not wait on
            // the owner's handler.
            std::lock_guard hold(impl->lock);
            inputs = impl->latest;
        }
        impl->listed(inputs);
    });
    impl_->loop = pa_threaded_mainloop_new();
    if (!impl_->loop) return;
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->Connect();
    pa_threaded_mainloop_unlock(impl_->loop);
    pa_threaded_mainloop_start(impl_->loop);
}

SoundInputsWatch::~SoundInputsWatch() {
    if (impl_->loop) {
        // Stopping joins the loop's thread, so from here no callback runs and the context can be
        // taken down without the loop's lock; the window goes last, as Tell posts to it.
        pa_threaded_mainloop_stop(impl_->loop);
        if (impl_->context) {
            pa_context_set_state_callback(impl_->context, nullptr, nullptr);
            pa_context_disconnect(impl_->context);
            pa_context_unref(impl_->context);
        }
        pa_threaded_mainloop_free(impl_->loop);
    }
    DeallocateHWnd(impl_->window);
}
