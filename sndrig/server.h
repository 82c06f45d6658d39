#pragma once
// Command server: reads command lines from the named pipe and runs them.
#include <cstddef>

constexpr int command_buffer_size = 256;
extern char command_buffer[command_buffer_size];

constexpr const char* command_pipe_path = "/data/sndbench";
int run_command_server();
// Runs one command of n bytes (below command_buffer_size) read into buffer,
// which has room for a terminating zero behind them: 1 for "quit", else 0
// (-1 for a length out of range).
int handle_command(char* buffer, size_t n);
