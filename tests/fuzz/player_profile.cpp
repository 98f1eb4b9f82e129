// Player profile files "<Save>\<name>.prf": read as the main menu reads
// them; a file that loads is saved again and must give back its first 652
// bytes exactly, and a file that does not load is set aside, never lost.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "framework/Manager.h"
#include "menus/MenuServices.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
// A manager whose Save folder is the work folder, made once.
void UseWorkFolderAsSave()
{
    static MANAGER *manager = nullptr;
    if (!manager)
    {
        manager = new MANAGER();
        std::snprintf(manager->saveFolder, sizeof manager->saveFolder, "%s", qvfuzz::WorkDir().c_str());
    }
    g_manager = manager;
}

void Clear()
{
    for (const auto &e : std::filesystem::directory_iterator(qvfuzz::WorkDir()))
        std::filesystem::remove_all(e.path());
}

bool Run(const uint8_t *data, size_t size)
{
    UseWorkFolderAsSave();
    Clear();
    const std::string path = qvfuzz::WorkPath("input.prf");
    qvfuzz::WriteFile(path, data, size);
    PlayerProfile *profile = LoadPlayerProfile(path.c_str());
    if (!profile)
    {
        if (!std::filesystem::exists(path + ".bad"))
            qvfuzz::Fail("a refused profile file was not set aside");
        Clear();
        return false;
    }
    if (!SavePlayerProfile(profile))
        qvfuzz::Fail("a loaded profile could not be saved");
    char saved[4096];
    std::snprintf(saved, sizeof saved, "%s/%s.prf", qvfuzz::WorkDir().c_str(), profile->name);
    const qvfuzz::Bytes back = qvfuzz::ReadFile(saved);
    if (back.size() != kProfileSize || std::memcmp(back.data(), data, kProfileSize) != 0)
        qvfuzz::Fail("a profile saved again differs from the file it was read from");
    delete profile;
    Clear();
    return true;
}

qvfuzz::Bytes Image(const PlayerProfile &p)
{
    qvfuzz::Bytes b(kProfileSize);
    p.ToBytes(b.data());
    return b;
}

// A new profile, and one that has played: money, offers, times and flags.
void MakeSeeds(qvfuzz::Seeds &out)
{
    UseWorkFolderAsSave();
    PlayerProfile *p = CreatePlayerProfile();
    std::snprintf(p->name, sizeof p->name, "VEZUD");
    out.push_back({"new", Image(*p)});
    std::snprintf(p->name, sizeof p->name, "ROAD 1");
    p->money = 43210;
    p->newspaper = 0;
    p->job = 2;
    p->jobsDone = 3;
    p->routeOffers[2] = p->routeOffers[3] = 1;
    p->routeTimes[0] = 512.5f;
    p->clipFlags[1] = 1;
    for (size_t i = 0; i < kProfileReservedBytes; ++i)
        p->reserved[i] = static_cast<uint8_t>(i * 7);
    qvfuzz::Bytes played = Image(*p);
    played.resize(700, 0x5A); // a tail past the record is ignored
    out.push_back({"played", played});
    delete p;
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"player_profile", false, nullptr, nullptr, Run, MakeSeeds};
