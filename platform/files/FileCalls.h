// The system calls under the file functions (SysUtils.h). The operating system's calls are used
// unless a program installs others, which then see every call: a test counts them or fails one.
#pragma once

#include "Interface.h"
#include "SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

class FileCalls : public Interface {
  public:
    // Each returns as its system call does (-1 with errno on a failure). Open both opens and,
    // with O_CREAT in flags, creates.
    virtual int Open(const std::string& name, int flags, unsigned mode);
    virtual ssize_t Read(int fd, void* buffer, size_t count);
    virtual ssize_t ReadAt(int fd, void* buffer, size_t count, int64_t offset);
    virtual ssize_t Write(int fd, const void* buffer, size_t count);
    virtual int64_t Seek(int fd, int64_t offset, int whence);
    virtual int Remove(const std::string& name);
    virtual int Flush(int fd);
    // Gives the file a new name, over an existing one; reports its own failures.
    virtual RenameResult Rename(const std::string& from, const std::string& to);
};

// The calls in use. Installing nullptr returns to the operating system's; an installed object
// must outlive its use.
FileCalls& CurrentFileCalls();
void UseFileCalls(FileCalls* calls);
