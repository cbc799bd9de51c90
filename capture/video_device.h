// The device calls the camera makes, behind an interface so that tests can
// script a device: formats granted differently from those asked, frames that
// are late, damaged or short, a device that vanishes mid-stream.
//
// Each call behaves as the system call of the same name: on failure it
// returns -1 (map: MAP_FAILED) and sets errno.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

class VideoDevice {
  public:
    virtual ~VideoDevice() = default;

    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // A shared, readable and writable mapping of a device buffer.
    virtual void* map(size_t length, int fd, off_t offset) = 0;
    virtual int unmap(void* address, size_t length) = 0;
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
};

// The real calls; one object for the whole program.
VideoDevice* systemVideoDevice();
