#pragma once
// The tokens of the command being run: blank-separated words of the
// command buffer, taken in turn by the server (the name), the start handler
// and the control handler (their options). Only the server thread runs
// commands, so one cursor serves them all.
char* command_start(char* line);  // first token, null when there is none
char* next_token();               // the next token, null at the end

// One option of a start handler: its key (ending in '='), matched as a
// prefix of the token, the parser of the text behind it and its field.
struct option_row {
    const char* key;
    bool (*parse)(const char* text, void* field);
    void* field;
};
// Whole numbers only (an int, an int32_t, a uint16_t, a uint32_t below
// 2^31); the field keeps its value otherwise.
bool parse_int(const char* text, void* field);
bool parse_u16(const char* text, void* field);
bool parse_u32(const char* text, void* field);
// A path into a char[context_path_size], cut to the buffer.
bool parse_path(const char* text, void* field);
// The first row whose key begins token takes it: its index, or -1 when no
// key matches. Text its parser refuses is named on standard error as
// "sndbench: option KEY takes a number, not 'TEXT'" and leaves the field.
int take_option(const char* token, const option_row* rows, int count);
