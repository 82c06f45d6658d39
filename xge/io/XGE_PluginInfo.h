/* Callback records by which a host supplies byte sources (_URI_PLUGIN_INFO)
 * and output sinks (_DATAOUT_PLUGIN_INFO). Usable from C and C++.
 *
 * The records are native structs: recordSize must be at least sizeof the
 * struct (76 and 72 bytes on 32-bit ARM). The engine keeps its own copy of a
 * registered record, so the host's record may go away after registration;
 * the name identifies the record and need not be zero-terminated when it
 * fills all 40 bytes. */
#ifndef XGE_PLUGIN_INFO_H
#define XGE_PLUGIN_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define XGE_URI_PLUGIN_TYPE 4097
#define XGE_DATAOUT_PLUGIN_TYPE 4098
#define XGE_PLUGIN_NAME_LENGTH 40

typedef enum XPS_SEEK_RELATIVE {
    XPS_SEEK_BEGIN = 0,
    XPS_SEEK_CURRENT = 1,
    XPS_SEEK_END = 2
} XPS_SEEK_RELATIVE;

/* Byte source callbacks. open answers a handle, or null when the plug-in
 * does not serve the URI; skip answers the bytes skipped; read answers the
 * bytes read (0 at the end, negative on error, never more than length). */
typedef void* (*XGE_URI_OPEN_FN)(const char* uri, void* userData);
typedef int (*XGE_URI_REWIND_FN)(void* handle);
typedef unsigned (*XGE_URI_SKIP_FN)(void* handle, unsigned count);
typedef int (*XGE_URI_READ_FN)(void* handle, unsigned char* buffer, unsigned length);
typedef unsigned (*XGE_URI_SIZE_FN)(void* handle);
typedef int (*XGE_URI_CLOSE_FN)(void* handle);

typedef struct _URI_PLUGIN_INFO {
    uint16_t recordType; /* XGE_URI_PLUGIN_TYPE */
    uint16_t recordSize; /* at least sizeof(_URI_PLUGIN_INFO) */
    char name[XGE_PLUGIN_NAME_LENGTH];
    void* userData; /* passed back to open */
    XGE_URI_OPEN_FN open;
    void* reserved; /* not called */
    XGE_URI_REWIND_FN rewind;
    XGE_URI_SKIP_FN skip;
    XGE_URI_READ_FN read;
    XGE_URI_SIZE_FN size;
    XGE_URI_CLOSE_FN close;
} _URI_PLUGIN_INFO;

/* Output sink callbacks. open answers a handle or null; seek and write answer
 * non-zero on success; position answers the current offset. */
typedef void* (*XGE_DATAOUT_OPEN_FN)(const char* name, void* userData);
typedef int (*XGE_DATAOUT_SEEK_FN)(void* handle, unsigned position, XPS_SEEK_RELATIVE origin);
typedef unsigned (*XGE_DATAOUT_WRITE_FN)(void* handle, unsigned char* bytes, unsigned count);
typedef int (*XGE_DATAOUT_POSITION_FN)(void* handle);
typedef int (*XGE_DATAOUT_CLOSE_FN)(void* handle);

typedef struct _DATAOUT_PLUGIN_INFO {
    uint16_t recordType; /* XGE_DATAOUT_PLUGIN_TYPE */
    uint16_t recordSize; /* at least sizeof(_DATAOUT_PLUGIN_INFO) */
    char name[XGE_PLUGIN_NAME_LENGTH];
    void* userData; /* passed back to open */
    XGE_DATAOUT_OPEN_FN open;
    void* reserved; /* not called */
    XGE_DATAOUT_SEEK_FN seek;
    XGE_DATAOUT_WRITE_FN write;
    XGE_DATAOUT_POSITION_FN position;
    XGE_DATAOUT_CLOSE_FN close;
} _DATAOUT_PLUGIN_INFO;

#if defined(__arm__)
#ifdef __cplusplus
static_assert(sizeof(_URI_PLUGIN_INFO) == 76, "_URI_PLUGIN_INFO is 76 bytes on 32-bit ARM");
static_assert(sizeof(_DATAOUT_PLUGIN_INFO) == 72, "_DATAOUT_PLUGIN_INFO is 72 bytes on 32-bit ARM");
#else
_Static_assert(sizeof(_URI_PLUGIN_INFO) == 76, "_URI_PLUGIN_INFO is 76 bytes on 32-bit ARM");
_Static_assert(sizeof(_DATAOUT_PLUGIN_INFO) == 72, "_DATAOUT_PLUGIN_INFO is 72 bytes on 32-bit ARM");
#endif
#endif

#ifdef __cplusplus
}
#endif

#endif /* XGE_PLUGIN_INFO_H */
