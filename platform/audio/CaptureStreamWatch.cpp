// The capture stream watch over the PulseAudio client library: a threaded main loop of its own,
// subscribed to the server's changes of capture streams, and listing them twice a second.
#include "CaptureStreamWatch.h"

#include "SilenceWatch.h"

#include <atomic>
#include <map>
#include <pulse/pulseaudio.h>
#include <string>
#include <unistd.h>

namespace {
// In microseconds. The silence check in wave-in accepts a listing up to 1.5 s old, three of these
// periods; a period longer than that would make a running stream look gone.
constexpr pa_usec_t kListEvery = 500000;
} // namespace

// The static functions run as callbacks on the loop's thread and get this object as `user`. Only
// the atomics are read from other threads.
struct CaptureStreamWatch::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::atomic<int> moves{0};
    std::function<void()> moved;
    std::atomic<int64_t> listedAt{-1}; // running time of the last listing with a stream running
    // On the loop's thread: the source each of this process's capture streams was last seen on,
    // and whether the listing under way has seen one running.
    std::map<uint32_t, uint32_t> sources;
    bool runningInListing = false;
    std::string pid = std::to_string(getpid());

    static void StateChanged(pa_context* c, void* user) {
        if (pa_context_get_state(c) != PA_CONTEXT_READY) return;
        pa_context_set_subscribe_callback(c, &Event, user);
        pa_operation_unref(
            pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT, nullptr, nullptr));
        // The first listing records where each stream is now, so that a later move has something
        // to be compared with.
        List(c, user);
        pa_context_rttime_new(c, pa_rtclock_now() + kListEvery, &Tick, user);
    }
    // The timer fires once per arming, so each tick arms it again; once the context is no longer
    // ready it is left unarmed and the listings end.
    static void Tick(pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* user) {
        pa_context* c = static_cast<Impl*>(user)->context;
        if (pa_context_get_state(c) != PA_CONTEXT_READY) return;
        List(c, user);
        pa_context_rttime_restart(c, e, pa_rtclock_now() + kListEvery);
    }
    static void List(pa_context* c, void* user) {
        static_cast<Impl*>(user)->runningInListing = false;
        pa_operation_unref(pa_context_get_source_output_info_list(c, &Seen, user));
    }
    static void Event(pa_context* c, pa_subscription_event_type_t type, uint32_t index,
                      void* user) {
        auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Forgetting the index keeps a later stream that is given the same one from counting as
        // moved.
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            static_cast<Impl*>(user)->sources.erase(index);
            return;
        }
        pa_operation_unref(pa_context_get_source_output_info(c, index, &Seen, user));
    }
    static void Seen(pa_context*, const pa_source_output_info* info, int eol, void* user) {
        auto* self = static_cast<Impl*>(user);
        // eol is positive at the end of a list and negative on an error, so a failed listing does
        // not renew the time.
        if (eol > 0 && self->runningInListing) self->listedAt = RunningNanoseconds();
        if (eol || !info) return;
        const char* owner = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        if (!owner || self->pid != owner) return;
        self->runningInListing = self->runningInListing || !info->corked;
        // The first sight of a stream only records its source. If stream 7 is seen on source 1 and
        // then on 2, that is one move, and further listings on 2 add none.
        auto [at, added] = self->sources.try_emplace(info->index, info->source);
        if (!added && at->second != info->source) {
            at->second = info->source;
            ++self->moves;
            if (self->moved) self->moved();
        }
    }
};

CaptureStreamWatch::CaptureStreamWatch(std::function<void()> moved)
    : impl_(std::make_unique<Impl>()) {
    // Set before the loop starts, since its thread reads it without a lock.
    impl_->moved = std::move(moved);
    impl_->loop = pa_threaded_mainloop_new();
    if (!impl_->loop) return;
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->context =
        pa_context_new(pa_threaded_mainloop_get_api(impl_->loop), "Sonmara capture watch");
    if (impl_->context) {
        pa_context_set_state_callback(impl_->context, &Impl::StateChanged, impl_.get());
        pa_context_connect(impl_->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    }
    pa_threaded_mainloop_unlock(impl_->loop);
    pa_threaded_mainloop_start(impl_->loop);
}

CaptureStreamWatch::~CaptureStreamWatch() {
    if (!impl_->loop) return;
    // Stopping waits for the loop's thread to end, so no callback can use the context or this
    // object while they are released below.
    pa_threaded_mainloop_stop(impl_->loop);
    if (impl_->context) {
        pa_context_disconnect(impl_->context);
        pa_context_unref(impl_->context);
    }
    pa_threaded_mainloop_free(impl_->loop);
}

int CaptureStreamWatch::Moves() const {
    return impl_->moves.load();
}

bool CaptureStreamWatch::StreamListed(int64_t withinNs) const {
    int64_t at = impl_->listedAt.load();
    // -1 means no running stream has been listed yet, which is false for any withinNs.
    return at >= 0 && RunningNanoseconds() - at <= withinNs;
}
