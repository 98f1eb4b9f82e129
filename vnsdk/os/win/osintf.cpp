// Default file functions: engine paths may use '\' and any letter case, so
// opening goes through the platform layer's path resolution.
#include "vnsdk/os/win/osintf.h"

#include <cstdio>

#include <sys/stat.h>

#include "platform/win/winapi.h"

namespace
{
// Casts opaque handles back to FILE * and passes stdio's own results through, so a handle must be
// a stdio stream such as _vnOsFileOpen returns. Opening, closing and the size query test their
// pointers for null; the other calls hand the handle straight to stdio.
FILE *F(void *fp) { return static_cast<FILE *>(fp); }
} // namespace

VnBool _vnOsPathIsAbsolute(const char *path)
{
    if (!path || !path[0])
        return 0;
    // One leading backslash is enough, so \data counts as absolute, while /data falls through to
    // the drive test and gives 0.
    if (path[0] == '\\')
        return 1;
    const char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

void *_vnOsFileOpen(const char *name, const char *access)
{
    if (!name || !access)
        return nullptr;
    return WinFopen(name, access);
}

int _vnOsFileClose(void *fp) { return fp ? std::fclose(F(fp)) : EOF; }
size_t _vnOsFileRead(void *buffer, size_t size, size_t count, void *fp) { return std::fread(buffer, size, count, F(fp)); }
size_t _vnOsFileWrite(const void *buffer, size_t size, size_t count, void *fp)
{
    return std::fwrite(buffer, size, count, F(fp));
}
char *_vnOsFileGets(char *buffer, int maxLen, void *fp) { return std::fgets(buffer, maxLen, F(fp)); }
int _vnOsFilePuts(const char *buffer, void *fp) { return std::fputs(buffer, F(fp)); }
int _vnOsFileEof(void *fp) { return std::feof(F(fp)); }
int _vnOsFileSeek(void *fp, long offset, int origin) { return std::fseek(F(fp), offset, origin); }
int _vnOsFileFlush(void *fp) { return std::fflush(F(fp)); }
long _vnOsFileTell(void *fp) { return std::ftell(F(fp)); }

VnInt64 _vnOsFileSize(void *fp)
{
    // Asking the descriptor instead of seeking to the end leaves the stream position where it was.
    struct stat st;
    if (!fp || fstat(fileno(F(fp)), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return VnInt64(st.st_size);
}
