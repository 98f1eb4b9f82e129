// What the modes and missions use of the menus: the profile in play and the
// profile files. The main menu owns every loaded profile; the current
// profile points into its list (or at a profile a tool made) and owns
// nothing.
#pragma once

#include "menus/PlayerProfile.h"

class InteractionMode;
class SCENE;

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

class InteractionMode;
class SCENE;

// A game mode's pause panel, made with the hook table's
// createMenu(MenuKind::Pause, manager, 0, 1) and kept as its child 0.
// PauseShow(pause, 1, scene, 0, 0) shows it in the middle of the screen (or
// at x, y), PauseShow(pause, 0, ...) hides it; 1, or 0 when one of its
// pictures is missing (it shows and resumes all the same). PauseShown tells
// whether it is shown; both give 0 for anything but the pause panel.
int32_t PauseShow(InteractionMode *pause, int32_t on, SCENE *scene, int32_t x = 0, int32_t y = 0);
int32_t PauseShown(const InteractionMode *pause);

// The driver's log book (the game flow's g_driverLog) as the modes and
// missions use it; each call on a null log does nothing and gives 1 (0 for
// the shown flag). Show(on, scene, job, reserved, mapPage, manifestPage,
// otherIndex): 0 when a page image could not be loaded.
int32_t DriverLogShow(InteractionMode *log, int32_t on, SCENE *scene, int32_t job, int32_t reserved, int32_t mapPage,
                      int32_t manifestPage, int32_t otherIndex);
// The loading pages: each adds `steps` (the bar is full at 20) and presents
// one whole frame.
int32_t DriverLogShowStatusPage(InteractionMode *log, float dt, int32_t steps);
int32_t DriverLogShowJobPage(InteractionMode *log, float dt, int32_t steps);
int32_t DriverLogShowPageProgress(InteractionMode *log, float dt, int32_t steps);
int32_t DriverLogShowAirMap(InteractionMode *log, float dt, int32_t steps);
int32_t DriverLogShowInspection(InteractionMode *log, float dt, int32_t steps, int32_t passed);
// Frees its buttons and pictures (loaded afresh by the next Show).
int32_t DriverLogRelease(InteractionMode *log);
int32_t DriverLogShown(InteractionMode *log);
// One loading frame of a job start: the log shown, its job sheet (or the air
// map) drawn for one step, the log hidden and released.
void DriverLogOneFrame(InteractionMode *log, SCENE *scene, int32_t job, float dt, int32_t airMap);
