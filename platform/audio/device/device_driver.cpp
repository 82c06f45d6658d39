// Device backend of the audio seam: the calls go straight to the C library.
// The mixer, routing and calibration calls of kvx_libs.h resolve against the
// device's own libraries when the program is linked on the device.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kvx_driver.h"
#include "kvx_libs.h"

int audio_open(const char* path, int flags) { return ::open(path, flags); }
int audio_create_file(const char* path, int flags) { return ::open(path, flags | O_CREAT | O_TRUNC, 0644); }
int audio_close(int fd) { return ::close(fd); }
ssize_t audio_read(int fd, void* buf, size_t len) { return ::read(fd, buf, len); }
ssize_t audio_write(int fd, const void* buf, size_t len) { return ::write(fd, buf, len); }
int audio_ioctl(int fd, uint32_t request, void* arg) { return ::ioctl(fd, request, arg); }
int audio_fsync(int fd) { return ::fsync(fd); }
int audio_wait_ready(int fd, bool for_write, int timeout_ms) {
    pollfd p{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r <= 0) return r;
    return (p.revents & POLLNVAL) ? -1 : 1;
}
void* audio_mmap(int fd, size_t len) {
    void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}
int audio_munmap(void* addr, size_t len) { return ::munmap(addr, len); }
int audio_mkfifo(const char* path, unsigned mode) {
    if (::mknod(path, S_IFIFO | mode, 0) != 0) return -1;
    return ::chmod(path, mode);
}
int audio_unlink(const char* path) { return ::unlink(path); }
void audio_usleep(unsigned usec) { ::usleep(usec); }
void audio_sleep(unsigned sec) { ::sleep(sec); }
