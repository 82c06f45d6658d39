#pragma once
// The tokens of the command being run: blank-separated words of the
// command buffer, taken in turn by the server (the name), the start handler
// and the control handler (their options). Only the server thread runs
// commands, so one cursor serves them all.
char* command_start(char* line);  // first token, null when there is none
char* next_token();               // the next token, null at the end
