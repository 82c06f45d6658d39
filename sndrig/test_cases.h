#pragma once
// Test-case table, control table and the built-in "control_cmd".

using start_handler = int (*)();
using help_printer = void (*)();
using exit_hook = void (*)();
using control_handler = int (*)(void* instance);

struct test_case {
    const char* name;
    start_handler start;
    help_printer help;
    exit_hook exit;
};

constexpr int test_case_count = 24;
constexpr int control_table_size = 22;

extern const test_case test_case_table[test_case_count];
extern const control_handler control_table[control_table_size];

void print_usage();
void print_test_case_format(const char* name);
void run_test_case_exit_hooks();
// Runs the start handler of the first row named `name`; -1 with "sndbench:
// cmd not found" when there is none.
int dispatch_test_case(const char* name);
int control_cmd_handler();
