// The one way a game object or effect reaches the current game mode. Objects
// and effects never include modes/ headers: the base game mode implements
// this view and installs it when it activates (null when no mode runs); tool
// modes that stand in for a game mode install a view of their own.
// Every operation has a harmless default, so that a stand-in fills only what
// it needs.
#pragma once

#include <cstdint>

class OBJECT;
struct Sound;
struct VnFrame;

class CurrentModeView
{
  public:
    virtual ~CurrentModeView() = default;

    // The player's vehicle: its object, frame and velocity, and its
    // visibility (the mirror shows a hidden cab vehicle for its passes).
    // Null or 0 when there is no player vehicle.
    virtual OBJECT *PlayerVehicle() { return nullptr; }
    virtual VnFrame *PlayerFrame() { return nullptr; }
    virtual int32_t PlayerVelocity(float velocity[3])
    {
        velocity[0] = velocity[1] = velocity[2] = 0.0f;
        return 0;
    }
    virtual void ShowPlayer() {}
    virtual void HidePlayer() {}
    virtual int32_t PlayerShown() { return 0; }

    // An object the player's vehicle hit at the contact position; the mode
    // charges its penalty once per object.
    virtual void AddCollisionPenalty(OBJECT *object, const float position[3], int32_t flag)
    {
        (void)object;
        (void)position;
        (void)flag;
    }
    // The player's tank has just run dry (the mode stamps the moment).
    virtual void OutOfFuelNotice() {}
    // The mode's explosion sound ("bigboom.smx"), null when not loaded.
    virtual Sound *ExplosionSound() { return nullptr; }
};

// The view of the current mode, null when none is installed.
CurrentModeView *CurrentView();
void SetCurrentView(CurrentModeView *view);

// The folder the vehicles load their start clumps and tracks from, ending in
// a path separator ("<level>Objects\Cars\"); the game mode sets it before it
// creates vehicles.
extern char CarTrackFolder[260];

// How the interstate traffic is spaced when it is loaded: 3 packs the cars
// 80 apart instead of 150. The menus set it to 0 when a game starts.
extern int32_t InterstateTrafficMode;
