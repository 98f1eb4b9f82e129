// Whole-file replacement that a kill at any instant cannot tear: the new
// bytes go to "<file>.tmp" in the same folder (a rename never crosses a file
// system), are synced to the disk, and the temporary file is renamed over
// the old one; the folder is synced last, so that the new name itself
// survives a power cut. Until the rename the old file is untouched; after it
// the file is whole and new.
#include "platform/win/winapi.h"
#include "platform/win/win_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
WinReplaceStepHook g_stepHook = nullptr;

void Step(WinReplaceStep step)
{
    if (g_stepHook)
        g_stepHook(step);
}

bool WriteAll(int fd, const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    while (done < length)
    {
        const ssize_t n = write(fd, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The folder part of a POSIX path ("." for a bare name).
bool FolderOf(const char *posixPath, char *out, size_t size)
{
    const char *slash = std::strrchr(posixPath, '/');
    if (!slash)
        return std::snprintf(out, size, ".") > 0;
    const size_t n = slash == posixPath ? 1 : size_t(slash - posixPath);
    if (n >= size)
        return false;
    std::memcpy(out, posixPath, n);
    out[n] = '\0';
    return true;
}

// Makes the rename itself durable. A file system that cannot sync a folder
// (EINVAL) has nothing to do; the new content is in place either way.
void SyncFolder(const char *posixPath)
{
    char folder[WIN_POSIX_PATH_MAX];
    if (!FolderOf(posixPath, folder, sizeof folder))
        return;
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}
} // namespace

void WinSetReplaceStepHook(WinReplaceStepHook hook)
{
    g_stepHook = hook;
}

int WinReplaceResolvedFile(const char *posixPath, const void *head, size_t headLength,
                           const void *data, size_t length)
{
    char temp[WIN_POSIX_PATH_MAX];
    const int w = std::snprintf(temp, sizeof temp, "%s.tmp", posixPath);
    if (w < 0 || size_t(w) >= sizeof temp)
        return 0;
    // A replaced file keeps its permissions; a new one is readable by all.
    mode_t mode = 0644;
    struct stat st;
    if (stat(posixPath, &st) == 0)
        mode = st.st_mode & 07777;
    // A temporary file left by a killed save is written over; a link or a
    // folder in its place is not followed.
    const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    Step(WinReplaceStep::Created);
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, head, headLength);
    ok = ok && WriteAll(fd, data, length);
    Step(WinReplaceStep::Written);
    ok = ok && fsync(fd) == 0;
    Step(WinReplaceStep::Synced);
    ok = close(fd) == 0 && ok;
    Step(WinReplaceStep::Closed);
    ok = ok && std::rename(temp, posixPath) == 0;
    if (!ok)
    {
        unlink(temp);
        return 0;
    }
    Step(WinReplaceStep::Renamed);
    SyncFolder(posixPath);
    Step(WinReplaceStep::FolderSynced);
    return 1;
}

int WinReplaceFile(const char *path, const void *data, size_t length)
{
    char resolved[WIN_POSIX_PATH_MAX];
    if (!path || (!data && length > 0) || !WinResolvePath(path, resolved, sizeof resolved))
        return 0;
    return WinReplaceResolvedFile(resolved, nullptr, 0, data, length);
}
