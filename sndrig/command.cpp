#include "command.h"

#include <cstring>

namespace {

char* cursor = nullptr;

}  // namespace

char* command_start(char* line) { return strtok_r(line, " ", &cursor); }

char* next_token() { return cursor ? strtok_r(nullptr, " ", &cursor) : nullptr; }
