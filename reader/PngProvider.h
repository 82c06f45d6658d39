#pragma once
// The data-out provider through which the SDK writes an encoded page when PNG
// output is on: one file, replaced on every open, named by QUOR_READER_PNGFILE
// (read once) or "//sdcard//Quor//Log//file.png".
#include "io/XGE_PluginInfo.h"

void* QuorXPSProviderPNGOpen(const char* uri, void* userData);
// Non-zero on success.
int QuorXPSProviderPNGSeek(void* stream, unsigned position, XPS_SEEK_RELATIVE origin);
unsigned QuorXPSProviderPNGWrite(void* stream, unsigned char* bytes, unsigned count);
int QuorXPSProviderPNGPosition(void* stream);
int QuorXPSProviderPNGClose(void* stream);
