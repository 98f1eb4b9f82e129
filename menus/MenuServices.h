// What the modes and missions use of the menus: the profile in play and the
// profile files. The main menu owns every loaded profile; the current
// profile points into its list (or at a profile a tool made) and owns
// nothing.
#pragma once

#include "menus/PlayerProfile.h"

// The profile in play, null when none has been chosen.
PlayerProfile *CurrentProfile();
void SetCurrentProfile(PlayerProfile *profile);

// A new record with the start values and an empty name; the money is
// 200 x [Options] HasTrained (default 600). The caller owns it (delete).
PlayerProfile *CreatePlayerProfile();
// Reads "<path>" into a new record, or null. A file that cannot be opened is
// left as it is; a short, foreign or misnamed one is set aside as
// "<path>.bad" (".bad1", ... when taken) and never deleted.
PlayerProfile *LoadPlayerProfile(const char *path);
// Writes the record to "<Save>\<name>.prf" through "<...>.prf.tmp", flushed,
// synced and renamed over the old file; on any failure the old file stays as
// it was. The record, or null (also for an empty or unusable name).
PlayerProfile *SavePlayerProfile(PlayerProfile *profile);
