/*
 * Fills a buffer from getrandom, looping because a call may deliver fewer bytes than asked or be
 * interrupted by a signal.
 */
#include "zip/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

bool RandomBytes(void* out, size_t n) {
    auto* p = static_cast<uint8_t*>(out);
    while (n) {
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        n -= size_t(got);
    }
    return true;
}
