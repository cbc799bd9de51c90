/*
 * Binds the VideoDevice interface to the real POSIX calls. Each method forwards its arguments and
 * result directly, so errno is left as the system call set it. systemVideoDevice returns one
 * function-local static object, created on first use and shared by every caller.
 */
#include "capture/video_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

class SystemVideoDevice final : public VideoDevice {
  public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        return ::ioctl(fd, request, argument);
    }
    void* map(size_t length, int fd, off_t offset) override {
        return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int unmap(void* address, size_t length) override { return ::munmap(address, length); }
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override {
        return ::poll(fds, count, timeoutMs);
    }
};

}  // namespace

VideoDevice* systemVideoDevice() {
    static SystemVideoDevice device;
    return &device;
}
