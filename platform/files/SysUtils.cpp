// File functions over POSIX descriptors.
#include "SysUtils.h"
#include "FileCalls.h"
#include "Installed.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {
FileCalls systemCalls;
Installed<FileCalls> fileCalls(&systemCalls);
} // namespace

FileCalls& CurrentFileCalls() {
    return fileCalls.Get();
}

void UseFileCalls(FileCalls* calls) {
    fileCalls.Use(calls);
}

int FileCalls::Open(const std::string& name, int flags, unsigned mode) {
    return open(name.c_str(), flags, mode);
}
ssize_t FileCalls::Read(int fd, void* buffer, size_t count) {
    return read(fd, buffer, count);
}
ssize_t FileCalls::ReadAt(int fd, void* buffer, size_t count, int64_t offset) {
    return pread(fd, buffer, count, static_cast<off_t>(offset));
}
ssize_t FileCalls::Write(int fd, const void* buffer, size_t count) {
    return write(fd, buffer, count);
}
int64_t FileCalls::Seek(int fd, int64_t offset, int whence) {
    return lseek(fd, static_cast<off_t>(offset), whence);
}
int FileCalls::Remove(const std::string& name) {
    return unlink(name.c_str());
}
int FileCalls::Flush(int fd) {
    return fsync(fd);
}

std::string IntToStr(int64_t value) {
    return std::to_string(value);
}

namespace {
bool ValidHandle(int handle) {
    return handle > 0;
}

// Keeps 0 free for "no file": a descriptor 0 is moved elsewhere.
int AvoidZero(int fd) {
    if (fd != 0) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    return moved;
}
} // namespace

bool FileExists(const std::string& name) {
    struct stat st {};
    return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& name) {
    struct stat st {};
    return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileOfAnotherUser(const std::string& name) {
    struct stat st {};
    return !name.empty() && lstat(name.c_str(), &st) == 0 && st.st_uid != geteuid();
}

std::optional<int64_t> FileModifiedTime(const std::string& name) {
    struct stat st {};
    if (name.empty() || stat(name.c_str(), &st) != 0) return std::nullopt;
    return int64_t(st.st_mtime);
}

int FileOpen(const std::string& name, int mode) {
    static const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    if (mode < 0 || mode > 2 || name.empty()) return -1;
    int fd = CurrentFileCalls().Open(name, flags[mode] | O_CLOEXEC, 0);
    if (fd < 0) ReportFailure("open", name);
    return fd < 0 ? -1 : AvoidZero(fd);
}

int FileCreate(const std::string& name) {
    if (name.empty()) return -1;
    int fd = CurrentFileCalls().Open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) ReportFailure("create", name);
    return fd < 0 ? -1 : AvoidZero(fd);
}

namespace {
constexpr int64_t kSplitReadAtLeast = int64_t(64) << 20;

// A long read of a regular file in two halves at once, so that the page faults of a fresh buffer
// and the copies run on two cores. Returns the bytes read as one read would, leaving the position
// behind them; nullopt where this does not apply.
std::optional<int64_t> ReadInHalves(int handle, char* bytes, int64_t count) {
    struct stat st {};
    if (count < kSplitReadAtLeast || std::thread::hardware_concurrency() < 2 ||
        fstat(handle, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    off_t at = lseek(handle, 0, SEEK_CUR);
    if (at < 0) return std::nullopt;
    int64_t half = (count / 2) & ~int64_t(4095), second = 0;
    try {
        std::thread helper(
            [&] { second = FileReadAt(handle, at + half, bytes + half, count - half); });
        int64_t first = FileReadAt(handle, at, bytes, half);
        helper.join();
        if (first < 0) return -1;
        int64_t done = first < half ? first : half + std::max<int64_t>(0, second);
        lseek(handle, at + done, SEEK_SET);
        return done;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}
} // namespace

namespace {
// The name a handle was opened with, for a diagnostic line.
std::string HandleName(int handle) {
    char name[4096];
    std::string link = "/proc/self/fd/" + std::to_string(handle);
    int saved = errno;
    ssize_t n = readlink(link.c_str(), name, sizeof name);
    errno = saved;
    return n > 0 ? std::string(name, static_cast<size_t>(n)) : "handle " + std::to_string(handle);
}

enum class AtZero { EndOfFile, Failure };

// Repeats a read or write call (step(bytesDoneSoFar, bytesToMove)) until count bytes are moved,
// retrying interrupted calls. A call that moves nothing ends the loop as the end of the file
// (reads) or as a failure (writes). Returns the bytes moved; -1 when nothing was moved before a
// failure.
template <class Step>
int64_t MoveAll(int handle, int64_t count, AtZero atZero, const char* call, Step step) {
    int64_t done = 0;
    while (done < count) {
        ssize_t n = step(done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n == 0 && atZero == AtZero::Failure)) {
            if (n < 0) ReportFailure(call, HandleName(handle));
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}
} // namespace

int64_t FileRead(int handle, void* buffer, int64_t count) {
    if (!ValidHandle(handle) || count < 0) return -1;
    if (auto read = ReadInHalves(handle, static_cast<char*>(buffer), count)) return *read;
    auto* bytes = static_cast<char*>(buffer);
    return MoveAll(handle, count, AtZero::EndOfFile, "read", [&](int64_t done, int64_t want) {
        return CurrentFileCalls().Read(handle, bytes + done, static_cast<size_t>(want));
    });
}

int64_t FileReadAt(int handle, int64_t offset, void* buffer, int64_t count) {
    if (!ValidHandle(handle) || count < 0 || offset < 0) return -1;
    auto* bytes = static_cast<char*>(buffer);
    return MoveAll(handle, count, AtZero::EndOfFile, "read", [&](int64_t done, int64_t want) {
        return CurrentFileCalls().ReadAt(handle, bytes + done, static_cast<size_t>(want),
                                         offset + done);
    });
}

std::optional<int64_t> DiskBytesFree(const std::string& name) {
    struct statvfs fs {};
    if (name.empty() || statvfs(name.c_str(), &fs) != 0) return std::nullopt;
    return int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
}

void FileReadAhead(int handle, int64_t offset, int64_t count) {
    if (ValidHandle(handle) && offset >= 0 && count > 0)
        posix_fadvise(handle, offset, count, POSIX_FADV_WILLNEED);
}

int64_t FileWrite(int handle, const void* buffer, int64_t count) {
    if (!ValidHandle(handle) || count < 0) return -1;
    const auto* bytes = static_cast<const char*>(buffer);
    return MoveAll(handle, count, AtZero::Failure, "write", [&](int64_t done, int64_t want) {
        return CurrentFileCalls().Write(handle, bytes + done, static_cast<size_t>(want));
    });
}

int64_t FileSeek(int handle, int64_t offset, int origin) {
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!ValidHandle(handle) || origin < 0 || origin > 2) return -1;
    int64_t position = CurrentFileCalls().Seek(handle, offset, whence[origin]);
    if (position < 0) ReportFailure("seek", HandleName(handle));
    return position < 0 ? -1 : position;
}

void FileClose(int handle) {
    if (ValidHandle(handle)) close(handle);
}

bool DeleteFile(const std::string& name) {
    if (name.empty()) return false;
    if (CurrentFileCalls().Remove(name) == 0) return true;
    // A name that is not there is the usual case of a clean-up, not a fault.
    if (errno != ENOENT) ReportFailure("remove", name);
    return false;
}

int FileCreateNew(const std::string& name) {
    if (name.empty()) return -1;
    int fd =
        CurrentFileCalls().Open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) ReportFailure("create", name);
    return fd < 0 ? -1 : AvoidZero(fd);
}

bool FileFlush(int handle) {
    if (!ValidHandle(handle)) return false;
    if (CurrentFileCalls().Flush(handle) == 0) return true;
    ReportFailure("flush", HandleName(handle));
    return false;
}

namespace {
enum class Swap { NotMade, Done, Failed };

// Over an existing regular file, swaps the two names and removes the old file under the source
// name: as atomic as a rename, but it spares ext4 the flush of the new file's data that a rename
// over an existing file starts (tens of milliseconds for a few hundred megabytes).
Swap SwapAndRemove(const std::string& from, const std::string& to) {
#ifdef RENAME_EXCHANGE
    struct stat source {
    }, target{};
    if (lstat(from.c_str(), &source) != 0 || lstat(to.c_str(), &target) != 0 ||
        !S_ISREG(target.st_mode))
        return Swap::NotMade;
    // Two names of one file: a rename leaves both, where a swap and removal would lose it.
    if (source.st_dev == target.st_dev && source.st_ino == target.st_ino) return Swap::NotMade;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0)
        return Swap::NotMade;
    if (unlink(from.c_str()) == 0) return Swap::Done;
    ReportFailure("remove", from);
    renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
    return Swap::Failed;
#else
    return Swap::NotMade;
#endif
}
} // namespace

RenameResult RenameFile(const std::string& from, const std::string& to) {
    return CurrentFileCalls().Rename(from, to);
}

RenameResult FileCalls::Rename(const std::string& from, const std::string& to) {
    Swap swap = SwapAndRemove(from, to);
    if (swap != Swap::NotMade) return swap == Swap::Done ? RenameResult::Ok : RenameResult::Failed;
    if (std::rename(from.c_str(), to.c_str()) == 0) return RenameResult::Ok;
    // Another file system is the caller's to handle by copying.
    if (errno == EXDEV) return RenameResult::CrossDevice;
    ReportFailure("rename", from + " to " + to);
    return RenameResult::Failed;
}

namespace {
// The resolved absolute name, or nothing where the name cannot be resolved.
std::optional<std::string> RealPath(const std::string& name) {
    std::unique_ptr<char, void (*)(void*)> full(realpath(name.c_str(), nullptr), std::free);
    if (!full) return std::nullopt;
    return std::string(full.get());
}
} // namespace

std::string ExpandFileName(const std::string& name) {
    if (auto full = RealPath(name)) return *full;
    std::string copy = name, copy2 = name;
    std::string folder = dirname(copy.data());
    std::string base = basename(copy2.data());
    if (auto full = RealPath(folder)) return *full + "/" + base;
    return name;
}

long StrToLongLikeAtol(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > (LONG_MAX - 9) / 10 ? LONG_MAX : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

void* AllocateLargeBlock(int64_t bytes) {
    constexpr int64_t kHuge = int64_t(2) << 20;
    if (bytes <= 0 || bytes > INT64_MAX / 2) return nullptr;
    // The caller owns the block and frees it with std::free (LargeBlock does).
    if (bytes < kHuge / 2) return std::malloc(static_cast<size_t>(bytes)); // NOLINT
    int64_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* block = std::aligned_alloc(static_cast<size_t>(kHuge), // NOLINT: as above
                                     static_cast<size_t>(rounded));
    if (block) madvise(block, static_cast<size_t>(rounded), MADV_HUGEPAGE);
    return block;
}

void ReportFailure(const char* call, const std::string& name, int error) {
    ReportFailureText(name.empty() ? std::string(call) : call + (" " + name), std::strerror(error));
}

void ReportFailureText(const std::string& what, const std::string& reason) {
    std::fprintf(stderr, "Sonmara: %s: %s\n", what.c_str(), reason.c_str());
}

LargeBlock::LargeBlock(int64_t bytes) : data_(static_cast<uint8_t*>(AllocateLargeBlock(bytes))) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
    if (this != &other) {
        std::free(data_); // NOLINT(cppcoreguidelines-owning-memory): from AllocateLargeBlock
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

LargeBlock::~LargeBlock() {
    std::free(data_); // NOLINT(cppcoreguidelines-owning-memory): from AllocateLargeBlock
}

ScopedFileHandle& ScopedFileHandle::operator=(ScopedFileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

void ScopedFileHandle::Close() {
    FileClose(handle_);
    handle_ = -1;
}

namespace {
std::string LockPathOf(const std::string& name) {
    size_t slash = name.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    return name.substr(0, base) + "." + name.substr(base) + ".lock";
}

bool SameFile(int handle, const std::string& path) {
    struct stat open {
    }, named{};
    return fstat(handle, &open) == 0 && stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
} // namespace

NameLock& NameLock::operator=(NameLock&& other) noexcept {
    if (this != &other) {
        Release();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

NameLockResult NameLock::Acquire(const std::string& name) {
    Release();
    std::string path = LockPathOf(name);
    // A holder removes its lock file as it lets go: a lock taken on a file so removed is no
    // lock, and the new file is tried.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int handle = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        // Another user's lock file locks through a descriptor that only reads; one that cannot
        // be opened at all is taken as held, never as no lock.
        if (handle < 0 && errno == EACCES)
            handle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (handle < 0) {
            struct stat st {};
            bool exists = lstat(path.c_str(), &st) == 0;
            return exists ? NameLockResult::HeldElsewhere : NameLockResult::Unavailable;
        }
        if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            close(handle);
            return error == EWOULDBLOCK ? NameLockResult::HeldElsewhere
                                        : NameLockResult::Unavailable;
        }
        if (SameFile(handle, path)) {
            handle_ = handle;
            path_ = path;
            return NameLockResult::Acquired;
        }
        close(handle);
    }
    return NameLockResult::Unavailable;
}

void NameLock::Release() {
    if (handle_ < 0) return;
    unlink(path_.c_str());
    close(handle_);
    handle_ = -1;
}

bool NameLockHeld(const std::string& name) {
    int handle = open(LockPathOf(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0) return false;
    bool held = flock(handle, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(handle);
    return held;
}
