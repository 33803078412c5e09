// MulDiv and the handle-based file functions, with the object model they raise through.
#pragma once

#include "MulDiv.h"
#include "System.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

std::string IntToStr(int64_t value);

// File functions. A handle is never 0; -1 marks a failed open. Calls on 0 or -1 fail.
constexpr int fmOpenRead = 0;
constexpr int fmOpenWrite = 1;
constexpr int fmOpenReadWrite = 2;

bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& name);
// Whether something by this name is there and belongs to another user than this process's.
bool FileOfAnotherUser(const std::string& name);
// When the file was last written, in seconds since 1970; nullopt when it cannot be told.
std::optional<int64_t> FileModifiedTime(const std::string& name);
int FileOpen(const std::string& name, int mode);
int FileCreate(const std::string& name);
int64_t FileRead(int handle, void* buffer, int64_t count);
int64_t FileWrite(int handle, const void* buffer, int64_t count);
// Origins of FileSeek.
constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;
int64_t FileSeek(int handle, int64_t offset, int origin);
// Reads at an offset without moving the file position: one call instead of a seek and a read.
int64_t FileReadAt(int handle, int64_t offset, void* buffer, int64_t count);
// Tells the system that count bytes at offset will be read soon, so that it reads them from the
// disk while the caller works; only a hint, which may do nothing.
void FileReadAhead(int handle, int64_t offset, int64_t count);
// Reads count pieces of pieceBytes each, piece k at first + k * stride into buffer at
// k * pieceBytes, without moving the file position. Returns how many pieces, from the first,
// were read whole.
int64_t FileReadStrided(int handle, int64_t first, int64_t stride, int64_t count, int pieceBytes,
                        void* buffer);
void FileClose(int handle);
bool DeleteFile(const std::string& name);

// Creates a new file that must not exist yet, never through a symbolic link; -1 on failure.
int FileCreateNew(const std::string& name);
// Bytes an unprivileged writer can still add to the file system that holds the file of this
// name; nullopt when it cannot be told.
std::optional<int64_t> DiskBytesFree(const std::string& name);
// Forces written data to the disk.
bool FileFlush(int handle);
enum class RenameResult { Ok, CrossDevice, Failed };
// Renames in one step, replacing an existing target.
RenameResult RenameFile(const std::string& from, const std::string& to);
// The absolute name with symbolic links in its folder resolved; the name itself when unknown.
std::string ExpandFileName(const std::string& name);
// A block of at least bytes from the C run-time heap (free it with std::free), placed and advised
// so that the kernel can back all of it with 2 MB pages: filling it then takes one page fault
// per 2 MB instead of one per 4 KB. Null when the memory cannot be had.
void* AllocateLargeBlock(int64_t bytes);
// An advisory lock on a file name, held by this process until released or until the process
// ends, by a crash or a kill too: a lock is never left stale. It lives in the hidden file
// ".NAME.lock" beside the name, which its holder removes on release. Move-only.
enum class NameLockResult { Acquired, HeldElsewhere, Unavailable };
class NameLock {
  public:
    NameLock() = default;
    NameLock(NameLock&& other) noexcept
        : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}
    NameLock& operator=(NameLock&& other) noexcept;
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;
    ~NameLock() { Release(); }
    // Takes the lock of name unless another holder (another lock of this process included) has
    // it. Unavailable: the lock file cannot be made (a read-only folder).
    NameLockResult Acquire(const std::string& name);
    bool Held() const { return handle_ >= 0; }
    void Release();

  private:
    int handle_ = -1;
    std::string path_;
};
// Whether a running process, this one included, holds the lock of name.
bool NameLockHeld(const std::string& name);

// A block from AllocateLargeBlock, freed with its owner; move-only. Empty when the memory could
// not be had.
class LargeBlock {
  public:
    LargeBlock() = default;
    explicit LargeBlock(int64_t bytes);
    LargeBlock(LargeBlock&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
    LargeBlock& operator=(LargeBlock&& other) noexcept;
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;
    ~LargeBlock();
    uint8_t* Data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    uint8_t* data_ = nullptr;
};

// A handle of the file functions, closed once with its owner; move-only.
class ScopedFileHandle {
  public:
    explicit ScopedFileHandle(int handle = -1) : handle_(handle) {}
    ScopedFileHandle(ScopedFileHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, -1)) {}
    ScopedFileHandle& operator=(ScopedFileHandle&& other) noexcept;
    ScopedFileHandle(const ScopedFileHandle&) = delete;
    ScopedFileHandle& operator=(const ScopedFileHandle&) = delete;
    ~ScopedFileHandle() { Close(); }
    int Get() const { return handle_; }
    bool Valid() const { return handle_ > 0; }
    void Close();

  private:
    int handle_;
};

// One line on standard error for a failed file, device or stream call: what was called, on what
// (may be empty), and the system's text for the error. Message boxes stay the window's.
void ReportFailure(const char* call, const std::string& name, int error = errno);
// The same line with a reason of the caller's (a device's or library's error text).
void ReportFailureText(const std::string& what, const std::string& reason);

// Reads a decimal number as the C run-time's atol does, saturating instead of overflowing.
long StrToLongLikeAtol(const std::string& text);
