// Scratch folders and small file helpers for the win-layer tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace wintest
{

// Callback for nftw. remove deletes both files and empty folders, and a nonzero result stops the
// walk.
inline int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

// A fresh folder under the system temporary folder, removed with everything
// in it when the test ends.
class TempDir
{
  public:
    TempDir()
    {
        const char *base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, so it
        // needs a writable string. If it fails, path_ stays empty and the destructor removes
        // nothing.
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/qvwin-XXXXXX";
        if (char *made = mkdtemp(pattern.data()))
            path_ = made;
    }
    // FTW_DEPTH visits contents before their folder, because remove takes only empty folders.
    // FTW_PHYS keeps the walk from following symbolic links out of the tree.
    ~TempDir()
    {
        if (!path_.empty())
            nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &Path() const { return path_; }
    std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }

  private:
    std::string path_;
};

inline bool WriteFile(const std::string &path, const std::string &content)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose writes out the buffer, so a full disk may show only here. It comes first in the
    // condition so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

inline std::string ReadFile(const std::string &path)
{
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    // A marker instead of an empty string, so a test can tell a missing file from an empty one.
    if (!f)
        return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

inline bool MakeDir(const std::string &path)
{
    // Makes one level only; an existing folder or a missing parent gives false.
    return mkdir(path.c_str(), 0755) == 0;
}

// Restores the working folder a test changes.
class CwdGuard
{
  public:
    CwdGuard()
    {
        char buf[4096];
        if (getcwd(buf, sizeof(buf)))
            saved_ = buf;
    }
    ~CwdGuard()
    {
        // An empty saved_ means getcwd failed, and then there is nothing to go back to.
        if (!saved_.empty() && chdir(saved_.c_str()) != 0)
            std::perror("chdir");
    }

  private:
    std::string saved_;
};

// Sets or clears an environment variable for one test.
class EnvGuard
{
  public:
    EnvGuard(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name))
        {
            had_ = true;
            // Copied before the change below, because setenv and unsetenv may invalidate the
            // pointer getenv returned.
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    std::string old_;
    // Tells a variable that was absent from one that was set to an empty string.
    bool had_ = false;
};

} // namespace wintest
