// What the three newspapers offer and what each entry starts: the labels,
// which entries a profile has opened, and the start table (a clip through the
// clip player, or a job or mission mode in its area and stage).
#pragma once

#include <cstdint>

#include "framework/Hooks.h"

class PlayerProfile;

enum class JobStartKind : int32_t
{
    None, // the entry starts nothing
    Clip,
    Mode,
};

struct JobStartRow
{
    JobStartKind start = JobStartKind::None;
    GameModeKind mode = GameModeKind::Route; // Mode rows
    int32_t area = 0;                        // Mode rows: the level the mode starts in
    int32_t stage = 0;                       // the job stage afterwards
    const char *clip = nullptr;              // Clip rows: the file in the video folder
    int32_t chain = 0;                       // Clip rows: what follows the clip
};

// The row of entry `entry` of newspaper 0, 1 or 2.
JobStartRow JobStartFor(int32_t newspaper, int32_t entry);
// The label of list entry `entry` (0-10); "" for none.
const char *JobEntryLabel(int32_t newspaper, int32_t entry);
// Entry 0 always; another while the profile's offer for it is set and it
// starts something.
bool JobEntryOffered(const PlayerProfile &profile, int32_t newspaper, int32_t entry);

// Whether a clip row's clip may be skipped for this profile, and whether the
// clip player goes over the main menu (else it replaces it).
bool JobClipUnskippable(const PlayerProfile *profile, int32_t newspaper, int32_t entry);
bool JobClipPushed(int32_t newspaper);
