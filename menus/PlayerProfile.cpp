/*
 * Turns a player's record into a fixed 652-byte image and back, and creates, loads, saves and
 * looks up such records. Walk lists the fields with their offsets once and hands them to a codec:
 * Writer fills the image, Reader fills the record and Finder just looks for a name, so the three
 * share one layout. Loading checks the size and the magic, fills the record and then checks its
 * name; a file that fails one of these checks is renamed out of the way. Saving checks the name,
 * builds the path from it and replaces the file.
 */
#include "menus/PlayerProfile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "framework/Manager.h"
#include "framework/base/LittleEndian.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "platform/win/winapi.h"

namespace
{
// Nothing here deletes the profile this points to, so point it elsewhere before deleting that
// object.
PlayerProfile *g_currentProfile = nullptr;

// Writes the fields into a file image.
struct Writer
{
    uint8_t *bytes;
    // The name argument goes unused here; it is in the signature so that Walk can call Writer,
    // Reader and Finder alike.
    void Raw(size_t at, const char *, const void *field, size_t n) { std::memcpy(bytes + at, field, n); }
    void U32(size_t at, const char *, const uint32_t *field, int32_t n = 1)
    {
        for (int32_t i = 0; i < n; ++i)
            PutU32(bytes + at + 4 * size_t(i), field[i]);
    }
    void I32(size_t at, const char *, const int32_t *field, int32_t n = 1)
    {
        // Elements lie 4 bytes apart: routeOffers[2] goes to 468 + 4 * 2 = 476.
        for (int32_t i = 0; i < n; ++i)
            PutU32(bytes + at + 4 * size_t(i), static_cast<uint32_t>(field[i]));
    }
    void F32(size_t at, const char *, const float *field, int32_t n = 1)
    {
        // A float is stored as its bit pattern, so it comes back exactly, without rounding.
        for (int32_t i = 0; i < n; ++i)
            PutU32(bytes + at + 4 * size_t(i), FloatBits(field[i]));
    }
};

// Reads the fields from a file image.
struct Reader
{
    const uint8_t *bytes;
    void Raw(size_t at, const char *, void *field, size_t n) { std::memcpy(field, bytes + at, n); }
    void U32(size_t at, const char *, uint32_t *field, int32_t n = 1)
    {
        for (int32_t i = 0; i < n; ++i)
            field[i] = GetU32(bytes + at + 4 * size_t(i));
    }
    void I32(size_t at, const char *, int32_t *field, int32_t n = 1)
    {
        for (int32_t i = 0; i < n; ++i)
            field[i] = static_cast<int32_t>(GetU32(bytes + at + 4 * size_t(i)));
    }
    void F32(size_t at, const char *, float *field, int32_t n = 1)
    {
        for (int32_t i = 0; i < n; ++i)
            field[i] = BitsFloat(GetU32(bytes + at + 4 * size_t(i)));
    }
};

// The one table of the file: every field at its offset, for both ways.
template <typename Profile, typename Codec> void Walk(Profile &p, Codec &c)
{
    // Saving walks a const profile and loading a mutable one, hence the Profile template
    // parameter. Changing an offset or a count here makes existing files read wrongly.
    c.U32(0, "magic", &p.magic);
    c.Raw(4, "reserved", p.reserved, sizeof p.reserved);
    c.Raw(260, "name", p.name, sizeof p.name);
    c.Raw(270, "padding", p.padding, sizeof p.padding);
    c.I32(272, "money", &p.money);
    c.F32(276, "fuel", &p.fuel);
    c.F32(280, "bail", &p.bail);
    c.I32(284, "rifle", &p.rifle);
    c.I32(288, "nextJobChain", &p.nextJobChain);
    c.I32(292, "newspaper", &p.newspaper);
    c.I32(296, "job", &p.job);
    c.I32(300, "jobsDone", &p.jobsDone);
    c.I32(304, "jobsFailed", &p.jobsFailed);
    c.I32(308, "busts", &p.busts);
    c.I32(312, "unpaidBusts", &p.unpaidBusts);
    c.I32(316, "spare", &p.spare);
    c.I32(320, "finesPaid", &p.finesPaid);
    c.I32(324, "clipFlags", p.clipFlags, kProfileClipFlags);
    c.I32(364, "secondRouteSet", &p.secondRouteSet);
    c.I32(368, "hits", &p.hits);
    c.I32(372, "otherPages", p.otherPages, kProfileOtherPages);
    c.I32(408, "rewardHits", &p.rewardHits);
    c.I32(412, "missionsUnlocked", &p.missionsUnlocked);
    c.I32(416, "routesUnlocked", &p.routesUnlocked);
    c.I32(420, "haulsUnlocked", &p.haulsUnlocked);
    c.I32(424, "bonusGun", &p.bonusGun);
    c.I32(428, "haulOffers", p.haulOffers, kProfileOffers);
    c.I32(468, "routeOffers", p.routeOffers, kProfileOffers);
    c.I32(508, "routeOffersSecond", p.routeOffersSecond, kProfileOffers);
    c.F32(548, "haulTimes", p.haulTimes, kProfileTimes);
    c.F32(568, "routeTimes", p.routeTimes, kProfileTimes);
    c.F32(588, "routeTimesSecond", p.routeTimesSecond, kProfileTimes);
    c.I32(608, "invulnerableTrucks", &p.invulnerableTrucks);
    c.I32(612, "storyOffers", p.storyOffers, kProfileOffers);
    // 612 + 4 * 10 = 652. This covers the end of the table alone; the offsets before it have to be
    // kept in step by hand.
    static_assert(612 + 4 * kProfileOffers == kProfileSize, "the table ends at the record's end");
}

// Finds one field of the table by its name and index.
struct Finder
{
    std::string_view want;
    long index = -1; // -1: no index given
    size_t offset = 0;
    ProfileFieldKind kind = ProfileFieldKind::Int;
    bool found = false;
    void Match(size_t at, const char *name, size_t count, size_t size, ProfileFieldKind k)
    {
        // The walk cannot stop early, so once a field is found the remaining calls fall through
        // here.
        if (found || want != name)
            return;
        // A single field takes no index, an array's element needs one.
        if (count == 1 ? index >= 0 : index < 0 || size_t(index) >= count)
            return;
        found = true;
        // routeOffers[2] gives 468 + 2 * 4 = 476. A single field still has index -1 and keeps its
        // own offset.
        offset = at + (index > 0 ? size_t(index) * size : 0);
        kind = k;
    }
    // Raw fields count in bytes, so "name[3]" is found at 260 + 3 = 263 as a Byte, while plain
    // "name" is refused because it has 10 elements.
    void Raw(size_t at, const char *name, const void *, size_t n) { Match(at, name, n, 1, ProfileFieldKind::Byte); }
    void U32(size_t at, const char *name, const uint32_t *, int32_t n = 1) { Match(at, name, size_t(n), 4, ProfileFieldKind::Int); }
    void I32(size_t at, const char *name, const int32_t *, int32_t n = 1) { Match(at, name, size_t(n), 4, ProfileFieldKind::Int); }
    void F32(size_t at, const char *name, const float *, int32_t n = 1) { Match(at, name, size_t(n), 4, ProfileFieldKind::Float); }
};

// "<path>.bad", or ".bad1", ".bad2", ... while those are taken. False when
// no free name fits.
bool AsideName(const char *path, char *out, size_t size)
{
    // Tries .bad and then .bad1 to .bad999, so the search ends even in a crowded folder.
    for (int32_t n = 0; n < 1000; ++n)
    {
        char suffix[16] = ".bad";
        if (n > 0)
            std::snprintf(suffix, sizeof suffix, ".bad%d", static_cast<int>(n));
        // snprintf returns the length it wanted to write, so a result of size or more means the
        // name was cut and must not be used.
        const int written = std::snprintf(out, size, "%s%s", path, suffix);
        if (written < 0 || static_cast<size_t>(written) >= size)
            return false;
        if (!WinFileExists(out))
            return true;
    }
    return false;
}

// Moves a file the menu cannot use out of the way, so it is not read again
// and the player's bytes are still there to be rescued.
void SetAside(const char *path, const char *why)
{
    char aside[WIN_MAX_PATH * 2];
    if (AsideName(path, aside, sizeof aside) && WinRenameFile(path, aside))
        Log("Player Profile %s %s: set aside as %s", path, why, aside);
    else
        Log("Player Profile %s %s: could not set it aside", path, why);
}

// The file a profile of this name lives in; false when it does not fit.
bool ProfilePath(const char *name, char *out, size_t size)
{
    // The save folder belongs to the manager, so no path can be built before there is one.
    if (!g_manager)
        return false;
    const int n = std::snprintf(out, size, "%s\\%s.prf", g_manager->saveFolder, name);
    return n >= 0 && static_cast<size_t>(n) < size;
}

} // namespace

// The table's fields follow one another without a gap, so each byte of out gets written.
// SavePlayerProfile relies on this when it passes an uninitialised buffer.
void PlayerProfile::ToBytes(uint8_t out[kProfileSize]) const
{
    Writer w{out};
    Walk(*this, w);
}

// Takes the values as they are; LoadPlayerProfile checks the magic before this call and the name
// after it.
void PlayerProfile::FromBytes(const uint8_t in[kProfileSize])
{
    Reader r{in};
    Walk(*this, r);
}

// Walks the table with Finder instead of reading a file. The two outputs are written on success
// alone, so a caller must look at the result first.
bool FindProfileField(const char *name, size_t *offset, ProfileFieldKind *kind)
{
    if (!name)
        return false;
    const std::string_view text(name);
    Finder f;
    f.want = text;
    const size_t open = text.find('[');
    if (open != std::string_view::npos)
    {
        // "routeOffers[2]": digits only between the brackets, closed at the end.
        const std::string_view digits = text.substr(open + 1, text.size() - open - 2);
        // Four digits at most keep strtol well within range. The array's own bound is checked
        // later in Match: "routeOffers[12]" passes here and fails there.
        if (text.back() != ']' || digits.empty() || digits.size() > 4 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        f.want = text.substr(0, open);
        // strtol needs a terminated string, which a view into the middle of the name is not, so
        // the digits are copied.
        f.index = std::strtol(std::string(digits).c_str(), nullptr, 10);
    }
    // Walk needs an object to take field addresses from; Finder ignores them, so a default record
    // will do.
    const PlayerProfile profile;
    Walk(profile, f);
    if (!f.found)
        return false;
    *offset = f.offset;
    *kind = f.kind;
    return true;
}

int32_t PlayerProfile::StoryVideoSeen(int32_t which) const
{
    if (which == 1)
        return clipFlags[0];
    if (which == 2)
        return clipFlags[1];
    return 0;
}

int32_t PlayerProfile::Save() { return SavePlayerProfile(this) ? 1 : 0; }

bool IsValidProfileName(const char *name)
{
    if (!name)
        return false;
    // strnlen stops after 10 bytes, so an array without a terminator is refused before strcmp
    // could run past its end. Nine characters pass, ten do not.
    const size_t n = strnlen(name, kProfileNameBytes);
    if (n == 0 || n >= kProfileNameBytes || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c > 0x7E || std::strchr("\\/:*?\"<>|", c))
            return false;
    }
    return true;
}

PlayerProfile *CurrentProfile() { return g_currentProfile; }
void SetCurrentProfile(PlayerProfile *profile) { g_currentProfile = profile; }

// Makes a fresh record in memory only. Its name is still empty, so the caller has to fill it in
// before Save can succeed. The caller owns the result, which is null when memory runs out.
PlayerProfile *CreatePlayerProfile()
{
    PlayerProfile *p = new (std::nothrow) PlayerProfile();
    if (!p)
        return nullptr;
    p->magic = kProfileMagic;
    const int64_t trained = static_cast<int32_t>(GetPrivateProfileInt("Options", "HasTrained", 600, GetIniFilePath()));
    // The default of 600 gives 200 * 600 = 120000. The product is formed in 64 bits and clamped,
    // so a setting of 20000000 ends at 2147483647 instead of overflowing.
    p->money = static_cast<int32_t>(std::clamp<int64_t>(200 * trained, INT32_MIN, INT32_MAX));
    p->fuel = 1000.0f;
    p->bail = 200.0f;
    // 0 would be a valid newspaper and a valid job, so "none" has to be set as -1 explicitly.
    p->newspaper = -1;
    p->job = -1;
    p->clipFlags[0] = 1;
    // Opens the first two entries of each of the four offer lists; the other eight stay 0.
    for (int32_t *offers : {p->haulOffers, p->routeOffers, p->routeOffersSecond, p->storyOffers})
        offers[0] = offers[1] = 1;
    const float haul[kProfileTimes] = {1200, 1200, 1440, 1440, 1200};
    const float route[kProfileTimes] = {1200, 1080, 960, 840, 600};
    std::copy(haul, haul + kProfileTimes, p->haulTimes);
    std::copy(route, route + kProfileTimes, p->routeTimes);
    std::copy(route, route + kProfileTimes, p->routeTimesSecond);
    Log("Created Player Profile %s", p->name);
    return p;
}

// The caller owns the returned profile. The current profile is not changed here.
PlayerProfile *LoadPlayerProfile(const char *path)
{
    if (!path)
        return nullptr;
    // A folder or anything else that is no plain file is left alone.
    FILE *file = WinFileExists(path) ? WinFopen(path, "rb") : nullptr;
    if (!file)
    {
        Log("Could not open Player Profile %s", path);
        return nullptr;
    }
    uint8_t bytes[kProfileSize] = {};
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    // Closed before the checks, because SetAside may have to rename the file and Windows can
    // refuse that while it is open.
    std::fclose(file);
    // A longer file passes, as only its first 652 bytes are read.
    if (got < kProfileSize)
    {
        SetAside(path, "is too short");
        return nullptr;
    }
    if (GetU32(bytes) != kProfileMagic)
    {
        SetAside(path, "is no profile");
        return nullptr;
    }
    PlayerProfile *p = new (std::nothrow) PlayerProfile();
    if (!p)
        return nullptr;
    p->FromBytes(bytes);
    if (!IsValidProfileName(p->name))
    {
        // The name becomes a file name: one that leaves the folder or is
        // empty is not taken.
        delete p;
        SetAside(path, "has an unusable name");
        return nullptr;
    }
    Log("Loaded Player Profile %s", path);
    return p;
}

// The path comes from the record's name, not from where it was loaded, so a changed name saves to
// another file and leaves the earlier one in place. Returns the same pointer on success, else
// null; ownership stays with the caller.
PlayerProfile *SavePlayerProfile(PlayerProfile *profile)
{
    if (!profile)
        return nullptr;
    if (!IsValidProfileName(profile->name))
    {
        Log("Player Profile not saved: it has no usable name");
        return nullptr;
    }
    char path[WIN_MAX_PATH * 2];
    if (!ProfilePath(profile->name, path, sizeof path))
    {
        Log("Player Profile %s not saved: no save folder", profile->name);
        return nullptr;
    }
    uint8_t bytes[kProfileSize];
    profile->ToBytes(bytes);
    // The old file stays whole until the new one is complete on the disk.
    if (!WinReplaceFile(path, bytes, sizeof bytes))
    {
        Log("Could not save Player Profile %s", path);
        return nullptr;
    }
    Log("Saved Player Profile %s", path);
    return profile;
}
