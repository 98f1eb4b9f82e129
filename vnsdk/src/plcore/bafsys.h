// The file-function table through which all engine code reaches files. The
// default fopen resolves engine paths ('\' or '/', any letter case) through
// the platform layer.
#pragma once

#include <cstddef>

#include "vnsdk/src/plcore/batypes.h"

typedef VnBool (*vnFExistFunc)(const char *name);
typedef void *(*vnFOpenFunc)(const char *name, const char *access);
typedef int (*vnFCloseFunc)(void *fp);
typedef size_t (*vnFReadFunc)(void *buffer, size_t size, size_t count, void *fp);
typedef size_t (*vnFWriteFunc)(const void *buffer, size_t size, size_t count, void *fp);
typedef char *(*vnFGetsFunc)(char *buffer, int maxLen, void *fp);
typedef int (*vnFPutsFunc)(const char *buffer, void *fp);
typedef int (*vnFEofFunc)(void *fp);
typedef int (*vnFSeekFunc)(void *fp, long offset, int origin);
typedef int (*vnFFlushFunc)(void *fp);
typedef long (*vnFTellFunc)(void *fp);

struct VnFileFunctions
{
    vnFExistFunc vnfexist;
    vnFOpenFunc vnfopen;
    vnFCloseFunc vnfclose;
    vnFReadFunc vnfread;
    vnFWriteFunc vnfwrite;
    vnFGetsFunc vnfgets;
    vnFPutsFunc vnfputs;
    vnFEofFunc vnfeof;
    vnFSeekFunc vnfseek;
    vnFFlushFunc vnfflush;
    vnFTellFunc vnftell;
};

VnInt32 _vnFileFunctionsInitialize();
VnFileFunctions *VnOsGetFileInterface();
VnBool _vnFileExists(const char *name);
