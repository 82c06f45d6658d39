#include "server.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "command.h"
#include "context_pool.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "test_cases.h"

char command_buffer[command_buffer_size];

int handle_command(char* buffer, size_t n) {
    if (n == 0 || n >= command_buffer_size) return -1;
    // The last byte is normally the line feed that echo writes.
    buffer[n - 1] = ' ';
    buffer[n] = 0;
    std::puts(buffer);
    const char* tok = command_start(buffer);
    if (!tok) return 0;  // only blanks
    if (std::strcmp(tok, "quit") == 0) return 1;
    dispatch_test_case(tok);
    return 0;
}

int run_command_server() {
    const char* path = command_pipe_path;
    // Owner and group only: the pipe drives file and device access.
    if (audio_mkfifo(path, 0660) != 0) {
        std::fputs("sndbench: Failed to create server\n", stderr);
        return -1;
    }
    int fd = audio_open(path, O_RDONLY);
    if (fd < 0) {
        std::fputs("sndbench: Failed to create server\n", stderr);
        audio_unlink(path);
        return -1;
    }
    sndbench_init_devmgr();
    // A read that fills the buffer without a line feed starts an over-long
    // line: it is discarded up to its line feed, none of it dispatched.
    bool discarding = false;
    const size_t most = command_buffer_size - 1;
    for (;;) {
        command_buffer[0] = 0;
        ssize_t n = audio_read(fd, command_buffer, most);
        if (n == 0) {
            audio_usleep(500000);
            continue;
        }
        if (n < 0) {
            std::fputs("sndbench: error reading cmd\n", stderr);
            break;
        }
        size_t len = static_cast<size_t>(n);
        if (discarding) {
            const char* lf = static_cast<const char*>(std::memchr(command_buffer, '\n', len));
            if (!lf) continue;
            discarding = false;
            size_t rest = len - static_cast<size_t>(lf + 1 - command_buffer);
            std::memmove(command_buffer, lf + 1, rest);
            len = rest;
            if (len == 0) continue;
        }
        if (len == most && !std::memchr(command_buffer, '\n', len)) {
            std::fputs("sndbench: command line longer than 255 bytes, discarded\n", stderr);
            discarding = true;
            continue;
        }
        if (handle_command(command_buffer, len) == 1) break;
    }
    std::puts("sndbench: exit server mode");
    audio_close(fd);
    audio_unlink(path);
    // Running test cases are told to stop and their event waits aborted, so
    // the joins end; the device manager closes only after every thread.
    stop_active_contexts();
    join_active_contexts();
    sndbench_deinit_devmgr();
    run_test_case_exit_hooks();
    return 0;
}
