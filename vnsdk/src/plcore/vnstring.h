// The string-function table and the string chunk of named engine objects.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "vnsdk/src/plcore/batypes.h"

struct VnStream;

constexpr VnUInt32 vnIDSTRINGMODULE = 0x412;

// The table's formatting entries are the bounded forms.
typedef int (*vnSnprintfFunc)(char *buffer, size_t size, const char *format, ...);
typedef int (*vnVsnprintfFunc)(char *buffer, size_t size, const char *format, va_list args);
typedef char *(*vnStrcpyFunc)(char *dst, const char *src);
typedef char *(*vnStrncpyFunc)(char *dst, const char *src, size_t n);
typedef char *(*vnStrcatFunc)(char *dst, const char *src);
typedef char *(*vnStrncatFunc)(char *dst, const char *src, size_t n);
typedef char *(*vnStrrchrFunc)(const char *s, int c);
typedef char *(*vnStrchrFunc)(const char *s, int c);
typedef char *(*vnStrstrFunc)(const char *s, const char *sub);
typedef int (*vnStrcmpFunc)(const char *a, const char *b);
typedef int (*vnStrncmpFunc)(const char *a, const char *b, size_t n);
typedef int (*vnStricmpFunc)(const char *a, const char *b);
typedef size_t (*vnStrlenFunc)(const char *s);
typedef char *(*vnStruprFunc)(char *s);
typedef char *(*vnStrlwrFunc)(char *s);
typedef char *(*vnStrtokFunc)(char *s, const char *delim);
typedef int (*vnSscanfFunc)(const char *s, const char *format, ...);

struct VnStringFunctions
{
    vnSnprintfFunc vnsprintf;
    vnVsnprintfFunc vnvsprintf;
    vnStrcpyFunc vnstrcpy;
    vnStrncpyFunc vnstrncpy;
    vnStrcatFunc vnstrcat;
    vnStrncatFunc vnstrncat;
    vnStrrchrFunc vnstrrchr;
    vnStrchrFunc vnstrchr;
    vnStrstrFunc vnstrstr;
    vnStrcmpFunc vnstrcmp;
    vnStrncmpFunc vnstrncmp;
    vnStricmpFunc vnstricmp;
    vnStrlenFunc vnstrlen;
    vnStruprFunc vnstrupr;
    vnStrlwrFunc vnstrlwr;
    vnStrtokFunc vnstrtok;
    vnSscanfFunc vnsscanf;
};

VnInt32 _vnStringFunctionsInitialize();

// Own string functions (only A-Z / a-z fold).
int _vnstricmp(const char *a, const char *b);
char *_vnstrupr(char *s);
char *_vnstrlwr(char *s);
char *_vnstrchr(const char *s, int c);
char *_vnstrrchr(const char *s, int c);

// Calls through the engine instance's string table.
const VnStringFunctions *VnOsGetStringInterface();

// String chunk.
VnInt32 _vnStringStreamGetSize(const char *string);
const char *_vnStringStreamWrite(const char *string, VnStream *stream);
// Reads the next string chunk (8-bit, or 16-bit keeping the low bytes) into
// the caller's buffer of `bufferSize` bytes: at most bufferSize - 1
// characters are stored, the result is always terminated and the rest of the
// chunk is skipped. A null buffer reads into a new one (vnMalloc, the caller
// frees it with vnFree) that holds the whole string.
char *_vnStringStreamFindAndRead(char *buffer, size_t bufferSize, VnStream *stream);

// The string module (id 0x412).
void *_vnStringModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnStringModuleClose(void *instance, VnInt32 offset, VnInt32 size);
VnInt32 _vnStringModuleGetOpenCount();
