// The engine's operating-system interface: the default file functions over
// the platform layer, and path tests.
#pragma once

#include <cstddef>

#include "vnsdk/src/plcore/batypes.h"

// 1 when the path begins with a backslash or a drive letter and a colon.
VnBool _vnOsPathIsAbsolute(const char *path);

// Default entries of the file table (FILE * behind void *).
void *_vnOsFileOpen(const char *name, const char *access);
int _vnOsFileClose(void *fp);
size_t _vnOsFileRead(void *buffer, size_t size, size_t count, void *fp);
size_t _vnOsFileWrite(const void *buffer, size_t size, size_t count, void *fp);
char *_vnOsFileGets(char *buffer, int maxLen, void *fp);
int _vnOsFilePuts(const char *buffer, void *fp);
int _vnOsFileEof(void *fp);
int _vnOsFileSeek(void *fp, long offset, int origin);
int _vnOsFileFlush(void *fp);
long _vnOsFileTell(void *fp);
// The size of the regular file behind a handle of the default table; -1 for
// anything else (a pipe, a device).
VnInt64 _vnOsFileSize(void *fp);
