// sndbench: test program for the device's audio drivers. Without arguments it
// serves its command pipe; "-help" prints the usage, "-format NAME" the
// command format of one test case.
#include <cstdio>
#include <cstring>

#include "context_pool.h"
#include "server.h"
#include "test_cases.h"

int main(int argc, char** argv) {
    // Line by line, so a reader of a redirected output follows the server.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        reset_context_pool();
        // A server that could not start is a failure, not a clean exit.
        return run_command_server() < 0 ? 1 : 0;
    }
    if (std::strcmp(argv[1], "-help") == 0)
        print_usage();
    else if (std::strcmp(argv[1], "-format") == 0 && argc > 2)
        print_test_case_format(argv[2]);
    return 0;
}
