/*
 * Splits a command in place with strtok_r and matches its tokens against tables of option rows.
 * command_start sets the shared cursor and next_token continues from it, so a new command has to
 * begin with command_start. take_option finds the row whose key begins the token and hands the
 * text behind the key to that row's parser.
 */
#include "command.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "context_pool.h"

namespace {

char* cursor = nullptr;

// The whole text as a number in [low, high].
bool whole_number(const char* text, long low, long high, long* out) {
    if (!*text) return false;
    char* end = nullptr;
    // strtol signals overflow through errno and does not clear it on success, so a stale ERANGE
    // would refuse a good number.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // Text left behind the digits is refused: "12x" stops at x.
    if (*end || errno == ERANGE || v < low || v > high) return false;
    *out = v;
    return true;
}

}  // namespace

char* command_start(char* line) { return strtok_r(line, " ", &cursor); }

char* next_token() { return cursor ? strtok_r(nullptr, " ", &cursor) : nullptr; }

bool parse_int(const char* text, void* field) {
    long v;
    if (!whole_number(text, INT32_MIN, INT32_MAX, &v)) return false;
    *static_cast<int32_t*>(field) = static_cast<int32_t>(v);
    return true;
}

bool parse_u16(const char* text, void* field) {
    long v;
    if (!whole_number(text, 0, UINT16_MAX, &v)) return false;
    *static_cast<uint16_t*>(field) = static_cast<uint16_t>(v);
    return true;
}

bool parse_u32(const char* text, void* field) {
    long v;
    if (!whole_number(text, 0, INT32_MAX, &v)) return false;
    *static_cast<uint32_t*>(field) = static_cast<uint32_t>(v);
    return true;
}

bool parse_path(const char* text, void* field) {
    copy_token(static_cast<char*>(field), text);
    return true;
}

int take_option(const char* token, const option_row* rows, int count) {
    for (int i = 0; i < count; ++i) {
        size_t n = std::strlen(rows[i].key);
        if (std::strncmp(token, rows[i].key, n) != 0) continue;
        if (!rows[i].parse(token + n, rows[i].field))
            std::fprintf(stderr, "sndbench: option %s takes a number, not '%s'\n", rows[i].key, token + n);
        // The index is returned even when the parser refused the text, so -1 strictly means an
        // unknown key.
        return i;
    }
    return -1;
}
