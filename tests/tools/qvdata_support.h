// The generated tree the tool tests read: made once per test program into a
// scratch folder (before any fixture starts its own engine) and removed at
// exit; and a hash of a whole tree.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/world/baclump.h"

namespace qvdatatest
{
// The clump's atomics in the order it lists them.
inline std::vector<VpAtomic *> AtomicList(VpClump *clump)
{
    std::vector<VpAtomic *> atomics;
    VpClumpForAllAtomics(
        clump,
        [](VpAtomic *a, void *d) {
            static_cast<std::vector<VpAtomic *> *>(d)->push_back(a);
            return a;
        },
        &atomics);
    return atomics;
}

struct Generated
{
    qvdata::Tree tree;
    bool ok = false;
    Generated(const std::string &name, uint64_t seed)
    {
        tree.root = (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string();
        tree.seed = seed;
        std::filesystem::remove_all(tree.root);
        ok = qvdata::GenerateTree(tree);
    }
    // A copy of the tree of `seed` this process generated first (the tree a
    // test's program changes must be its own; copying is many times faster
    // than generating again).
    struct CopyOfFirst
    {
    };
    Generated(const std::string &name, uint64_t seed, CopyOfFirst)
    {
        tree.root = (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string();
        tree.seed = seed;
        std::filesystem::remove_all(tree.root);
        const Generated &first = First(seed);
        if (!first.ok)
        {
            tree.error = first.tree.error;
            return;
        }
        std::error_code error;
        std::filesystem::copy(first.tree.root, tree.root, std::filesystem::copy_options::recursive, error);
        ok = !error;
        if (error)
            tree.error = "copy of " + first.tree.root + ": " + error.message();
        tree.bytes = first.tree.bytes;
        tree.files = first.tree.files;
    }
    ~Generated() { std::filesystem::remove_all(tree.root); }
    std::string Path(const std::string &relative) const { return tree.Path(relative); }

  private:
    static const Generated &First(uint64_t seed)
    {
        static std::map<uint64_t, std::unique_ptr<Generated>> made;
        std::unique_ptr<Generated> &first = made[seed];
        if (!first)
            first = std::make_unique<Generated>("qvdata_first", seed);
        return *first;
    }
};

// The tree of seed 1 the read-back tests share.
inline const Generated &Sample()
{
    static Generated sample("qvdata_sample", 1);
    return sample;
}

inline std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// FNV-1a over every file's relative path and bytes, in sorted path order;
// `files` receives the number of files.
inline uint64_t HashTree(const std::string &root, int *files)
{
    std::vector<std::string> paths;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            paths.push_back(std::filesystem::relative(e.path(), root).string());
    std::sort(paths.begin(), paths.end());
    uint64_t h = 0xCBF29CE484222325ull;
    auto mix = [&h](const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 0x100000001B3ull;
    };
    for (const std::string &p : paths)
    {
        mix(reinterpret_cast<const uint8_t *>(p.data()), p.size() + 1);
        const std::vector<uint8_t> bytes = ReadFile(root + "/" + p);
        mix(bytes.data(), bytes.size());
    }
    *files = static_cast<int>(paths.size());
    return h;
}
} // namespace qvdatatest
