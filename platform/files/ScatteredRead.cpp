// Many small reads at evenly spaced offsets. Where the kernel offers io_uring they go in batches
// of one system call each, which matters where a call costs microseconds (as in a VM); otherwise,
// and for a few pieces, one pread per piece.
#include "SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#ifdef SONMARA_HAVE_LIBURING
#include <liburing.h>
#endif

namespace {
constexpr int64_t kBatchAtLeast = 64;

// Pieces from the first that were read whole, reading those marked short again one by one.
int64_t LeadingWhole(int handle, int64_t first, int64_t stride, int64_t count, int pieceBytes,
                     char* out, const std::vector<bool>& whole) {
    for (int64_t k = 0; k < count; ++k) {
        if (whole[size_t(k)]) continue;
        if (FileReadAt(handle, first + k * stride, out + k * pieceBytes, pieceBytes) != pieceBytes)
            return k;
    }
    return count;
}

#ifdef SONMARA_HAVE_LIBURING
constexpr unsigned kRingEntries = 1024;

struct Ring {
    Ring() { ok = io_uring_queue_init(kRingEntries, &ring, 0) == 0; }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring() {
        if (ok) io_uring_queue_exit(&ring);
    }
    io_uring ring{};
    bool ok = false;
};

// Takes the completion of every read in flight and marks those read whole, so that no read
// writes into the caller's buffer after the ring is gone. Interrupted waits are retried; false
// only when the kernel refuses to wait at all.
bool Reap(io_uring& ring, unsigned inFlight, int pieceBytes, std::vector<bool>& whole) {
    while (inFlight > 0) {
        io_uring_cqe* cqe = nullptr;
        int waited = io_uring_wait_cqe(&ring, &cqe);
        if (waited == -EINTR || waited == -EAGAIN) continue;
        if (waited != 0) return false;
        whole[size_t(cqe->user_data)] = cqe->res == pieceBytes;
        io_uring_cqe_seen(&ring, cqe);
        --inFlight;
    }
    return true;
}

// Reads the pieces in batches of the ring's size and marks those read whole; pieces left unmarked
// (all of them where the ring cannot be had) are read one by one afterwards.
void ReadThroughRing(int handle, int64_t first, int64_t stride, int64_t count, int pieceBytes,
                     char* out, std::vector<bool>& whole) {
    Ring r;
    if (!r.ok) return;
    for (int64_t k0 = 0; k0 < count; k0 += kRingEntries) {
        auto n = static_cast<unsigned>(std::min<int64_t>(kRingEntries, count - k0));
        for (unsigned i = 0; i < n; ++i) {
            io_uring_sqe* sqe = io_uring_get_sqe(&r.ring);
            int64_t k = k0 + i;
            io_uring_prep_read(sqe, handle, out + k * pieceBytes, unsigned(pieceBytes),
                               uint64_t(first + k * stride));
            sqe->user_data = uint64_t(k);
        }
        int submitted = io_uring_submit(&r.ring);
        if (submitted <= 0) return;
        // Every submitted read is reaped, even when some were not submitted or the wait fails.
        if (!Reap(r.ring, unsigned(submitted), pieceBytes, whole) || submitted != int(n)) return;
    }
}
#endif
} // namespace

int64_t FileReadStrided(int handle, int64_t first, int64_t stride, int64_t count, int pieceBytes,
                        void* buffer) {
    if (handle <= 0 || count <= 0 || pieceBytes <= 0 || first < 0 || stride < 0) return 0;
    auto* out = static_cast<char*>(buffer);
    std::vector<bool> whole(size_t(count), false);
#ifdef SONMARA_HAVE_LIBURING
    if (count >= kBatchAtLeast)
        ReadThroughRing(handle, first, stride, count, pieceBytes, out, whole);
#endif
    return LeadingWhole(handle, first, stride, count, pieceBytes, out, whole);
}
