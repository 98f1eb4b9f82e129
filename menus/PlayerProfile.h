// The player profile: the whole saved state of one player (name, money, the
// jobs the three newspapers offer, the job times, the licence record, the
// story flags and the rewards). On disk it is one 652-byte file per player,
// "<Save>\<name>.prf", little-endian; in memory the fields are plain native
// members, written and read one by one at their file offsets, so the layout
// never depends on the compiler. The reserved bytes, the padding and the
// name's spare bytes are kept as read, so a profile loaded and saved again
// gives the same 652 bytes.
//
// Modes and missions include this header (and menus/MenuServices.h) only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/Hooks.h"

constexpr size_t kProfileSize = 652;
constexpr uint32_t kProfileMagic = 0x000191F5;
constexpr size_t kProfileReservedBytes = 256;
constexpr size_t kProfileNameBytes = 10;
// What the name entry lets a player type.
constexpr int32_t kProfileNameLength = 8;
constexpr int32_t kProfileClipFlags = 10;
constexpr int32_t kProfileOtherPages = 9;
constexpr int32_t kProfileOffers = 10;
constexpr int32_t kProfileTimes = 5;

// The newspapers (the profile's newspaper field).
constexpr int32_t kNewspaperRoutes = 0; // "Vieux Carre'"
constexpr int32_t kNewspaperStory = 1;  // "Stromboli Brothers"
constexpr int32_t kNewspaperHauls = 2;  // "AAA Freight"

class PlayerProfile : public FlowProfile
{
  public:
    uint32_t magic = 0;                              // 0
    uint8_t reserved[kProfileReservedBytes] = {};    // 4, read by nothing
    char name[kProfileNameBytes] = {};               // 260, NUL-terminated
    uint8_t padding[2] = {};                         // 270
    int32_t money = 0;                               // 272, whole dollars
    float fuel = 0.0f;                               // 276
    float bail = 0.0f;                               // 280
    int32_t rifle = 0;                               // 284, the rifle view may be used
    int32_t nextJobChain = 0;                        // 288, 0 routes, 1 story, 2 hauls
    int32_t newspaper = 0;                           // 292, of the job in play, -1 none
    int32_t job = 0;                                 // 296, within its newspaper, -1 none
    int32_t jobsDone = 0;                            // 300
    int32_t jobsFailed = 0;                          // 304
    int32_t busts = 0;                               // 308
    int32_t unpaidBusts = 0;                         // 312
    int32_t spare = 0;                               // 316
    int32_t finesPaid = 0;                           // 320, dollars
    int32_t clipFlags[kProfileClipFlags] = {};       // 324, story clips that may be skipped
    int32_t secondRouteSet = 0;                      // 364
    int32_t hits = 0;                                // 368, people and cars struck
    int32_t otherPages[kProfileOtherPages] = {};     // 372, the log book's other pages
    int32_t rewardHits = 0;                          // 408, the reward meter
    int32_t missionsUnlocked = 0;                    // 412
    int32_t routesUnlocked = 0;                      // 416
    int32_t haulsUnlocked = 0;                       // 420
    int32_t bonusGun = 0;                            // 424
    int32_t haulOffers[kProfileOffers] = {};         // 428, "AAA Freight"
    int32_t routeOffers[kProfileOffers] = {};        // 468, "Vieux Carre'", first set
    int32_t routeOffersSecond[kProfileOffers] = {};  // 508, the same, second set
    float haulTimes[kProfileTimes] = {};             // 548, seconds
    float routeTimes[kProfileTimes] = {};            // 568, first set
    float routeTimesSecond[kProfileTimes] = {};      // 588, second set
    int32_t invulnerableTrucks = 0;                  // 608
    int32_t storyOffers[kProfileOffers] = {};        // 612, "Stromboli Brothers"

    // The file's bytes of the record.
    void ToBytes(uint8_t out[kProfileSize]) const;
    // Fills the record from the first 652 bytes of a file.
    void FromBytes(const uint8_t in[kProfileSize]);

    // What the game flow, the vehicles and the people read and change.
    int32_t CareerKind() const override { return nextJobChain; }
    // Clip 1 (the office clip) is clip flag 0, clip 2 (the agents' clip)
    // clip flag 1.
    int32_t StoryVideoSeen(int32_t which) const override;
    void SetCareerKind(int32_t kind) override { nextJobChain = kind; }
    void SetNewspaperChoice(int32_t choice) override { newspaper = choice; }
    int32_t NewspaperChoice() const override { return newspaper; }
    void SetJailed(int32_t jailed) override { clipFlags[9] = jailed; }
    void AddHits(int32_t count) override { hits += count; }
    void AddRewardHits(int32_t count) override { rewardHits += count; }
    int32_t RewardHits() const override { return rewardHits; }
    // SavePlayerProfile: 1 saved / 0.
    int32_t Save() override;
};

// Where a field of the file lies, by its member's name ("money"; an
// array's element by its index, "routeOffers[2]"): its offset and kind.
// False for no such field, an array without an index or an index outside it.
enum class ProfileFieldKind
{
    Byte,
    Int,
    Float,
};
bool FindProfileField(const char *name, size_t *offset, ProfileFieldKind *kind);

// Whether a name may name a profile file: printable ASCII without
// \ / : * ? " < > |, not empty, "." or "..", at most 9 characters.
bool IsValidProfileName(const char *name);
