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
    // The mode's "jewel.wav", restarted at a traffic wreck; null when not
    // loaded.
    virtual Sound *JewelSound() { return nullptr; }
    // A traffic wreck raised the mode's wreck flag (every tenth wreck).
    virtual void SetWreckFlag() {}
    // A person's death voice at its frame: the next of the mode's male or
    // female voices. 1.
    virtual int32_t PlayPedestrianVoice(VnFrame *frame, int32_t isMale)
    {
        (void)frame;
        (void)isMale;
        return 1;
    }
    // The mode's hydrant sound ("hydrant.smx"), null when not loaded.
    virtual Sound *HydrantSound() { return nullptr; }
    // The staged people's sounds: a paying hooker's ("hormone.smx"), the
    // street band's ("bandloop.smx") and a falling balcony's
    // ("balcony.smx"); null when not loaded.
    virtual Sound *HormoneSound() { return nullptr; }
    virtual Sound *BandLoopSound() { return nullptr; }
    virtual Sound *BalconySound() { return nullptr; }

    // The triggers' reports: a trigger entered (kind 1 a delivery drop, else
    // 0; id by the trigger's class), an event box met (the answer non-zero
    // once the mode takes the event), a link to another area, the fuel stop
    // reached and left. The results are the modes' own.
    virtual int32_t OnTrigger(float dt, int32_t entered, int32_t kind, int32_t id)
    {
        (void)dt;
        (void)entered;
        (void)kind;
        (void)id;
        return 1;
    }
    virtual int32_t OnEventTrigger(int32_t index)
    {
        (void)index;
        return 0;
    }
    virtual int32_t SetArea(float dt, int32_t area)
    {
        (void)dt;
        (void)area;
        return 1;
    }
    virtual void EnterGasStation() {}
    virtual void LeaveGasStation() {}
    // Set while the mode has taken the truck in at a fuel stop.
    virtual uint32_t AtGasStation() { return 0; }
    // The message box: its three lines, and showing it (-1 until dismissed).
    virtual void SetMessageLine(int32_t line, const char *text)
    {
        (void)line;
        (void)text;
    }
    virtual void ShowMessage(float seconds) { (void)seconds; }
    // Back to the player's own driving camera after a trigger's camera.
    virtual int32_t RestoreDriveCamera() { return 1; }
    // The mode's ding ("ding.wav"), played once.
    virtual void PlayDing() {}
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
