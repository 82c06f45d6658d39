// Seam calls that both backends pass straight to the C library.
#include <sys/stat.h>
#include <unistd.h>

#include "kvx_driver.h"

off_t audio_lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }

int audio_fstat_size(int fd, off_t* size) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    *size = st.st_size;
    return 0;
}
