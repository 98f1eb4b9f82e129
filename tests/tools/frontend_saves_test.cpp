// The player's files in the real program on a generated tree: damaged
// profiles among good ones are set aside with every byte kept while the
// player keeps the others, and a run from the splash to shut-down writes
// nothing outside the installation tree's System and Save folders (its
// home, configuration, cache and temporary folders stay empty).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "menus/MainMenu.h"
#include "menus/MenuCommon.h"
#include "menus/MenuServices.h"
#include "tests/tools/frontend_run.h"

namespace
{
namespace fs = std::filesystem;
using frontendrun::ProgramRun;

constexpr uint8_t kEscape = 1, kEnter = 28;

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> Profile(const char *name, int32_t money)
{
    PlayerProfile p;
    p.magic = kProfileMagic;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.money = money;
    std::vector<uint8_t> b(kProfileSize);
    p.ToBytes(b.data());
    return b;
}

// Every file below `root` with its size and modification time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Listing(const std::string &root)
{
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).generic_string()] = {e.file_size(),
                                                                    e.last_write_time()};
    return files;
}

// Points the process's home, configuration, cache, data and temporary
// folders at empty folders of its own for its lifetime.
class PrivateFolders
{
  public:
    explicit PrivateFolders(const std::string &root) : root_(root)
    {
        for (const char *name : kNames)
        {
            const char *was = std::getenv(name);
            saved_.push_back({name, was ? std::optional<std::string>(was) : std::nullopt});
            fs::create_directories(root + "/" + name);
            setenv(name, (root + "/" + name).c_str(), 1);
        }
    }
    ~PrivateFolders()
    {
        for (const auto &[name, value] : saved_)
        {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }
    // Every file written into any of them.
    std::vector<std::string> Written() const
    {
        std::vector<std::string> files;
        for (const auto &e : fs::recursive_directory_iterator(root_))
            if (!e.is_directory())
                files.push_back(e.path().string());
        return files;
    }

  private:
    static constexpr const char *kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                             "XDG_DATA_HOME", "TMPDIR"};
    std::string root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(QvSaves, DamagedProfilesAreSetAsideThePlayerKeepsTheOthersAndNothingIsWrittenOutsideTheTree)
{
    ProgramRun run("qv_saves");
    ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
    const std::string save = run.tree.Path("Save/");
    const std::vector<uint8_t> alice = Profile("ALICE", 500), bob = Profile("BOB", 700);
    std::vector<uint8_t> torn = Profile("TORN", 900), foreign = Profile("ALIEN", 1);
    torn.resize(400);
    foreign[0] ^= 0x5A;
    WriteBytes(save + "ALICE.prf", alice);
    WriteBytes(save + "BOB.prf", bob);
    WriteBytes(save + "TORN.prf", torn);
    WriteBytes(save + "ALIEN.prf", foreign);
    const auto before = Listing(run.tree.tree.root);

    std::vector<std::string> names;
    {
        // The GL driver keeps a shader cache of its own in the cache folder;
        // it is off here, so that what lands there is the game's.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        PrivateFolders folders(fs::temp_directory_path().string() + "/qv_saves_home_" +
                               std::to_string(getpid()));
        run.Wait(2);
        run.Key(kEscape);
        run.Key(kEscape);
        run.WaitFor("STARTMENU");
        run.Key(kEnter);
        run.WaitFor("MAINMENU");
        run.Do(
            [&]
            {
                for (const PlayerProfile *p : static_cast<MAINMENU *>(g_mainMenu)->profiles)
                    names.push_back(p->name);
            });
        run.Do([] { PostQuitMessage(0); });
        const int code = run.Start();
        EXPECT_FALSE(run.timedOut) << run.Log();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(folders.Written(), std::vector<std::string>{});
        unsetenv("MESA_SHADER_CACHE_DISABLE");
    }
    // The player keeps both good profiles, saved back byte for byte.
    EXPECT_EQ(names, (std::vector<std::string>{"ALICE", "BOB"}));
    EXPECT_EQ(ReadBytes(save + "ALICE.prf"), alice);
    EXPECT_EQ(ReadBytes(save + "BOB.prf"), bob);
    // The damaged ones are out of the way, every byte kept.
    EXPECT_FALSE(fs::exists(save + "TORN.prf"));
    EXPECT_FALSE(fs::exists(save + "ALIEN.prf"));
    EXPECT_EQ(ReadBytes(save + "TORN.prf.bad"), torn);
    EXPECT_EQ(ReadBytes(save + "ALIEN.prf.bad"), foreign);
    const std::string log = run.Log();
    EXPECT_NE(log.find("TORN.prf is too short: set aside as"), std::string::npos) << log;
    EXPECT_NE(log.find("ALIEN.prf is no profile: set aside as"), std::string::npos) << log;
    // Whatever the run wrote in the tree lies in its System or Save folder.
    for (const auto &[file, stamp] : Listing(run.tree.tree.root))
    {
        const auto was = before.find(file);
        if (was != before.end() && was->second == stamp)
            continue;
        EXPECT_TRUE(file.rfind("System/", 0) == 0 || file.rfind("Save/", 0) == 0)
            << file << " was written";
    }
}
} // namespace
