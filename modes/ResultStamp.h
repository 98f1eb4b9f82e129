// The result stamps a game mode shows over the screen (ticket paid, out of
// time, job complete ...), by id in the order of their textures. A mode
// keeps each stamp's texture and raster beside the id and names the one
// being shown by its id, never by a raster.
#pragma once

#include <cstdint>

enum class ResultStamp : int32_t
{
    None = -1,
    GameOver,
    PickupFailed,
    PickupPassed,
    TruckLogApproved,
    TruckLogDenied,
    BailPaid,
    TicketPaid,
    TollPaid,
    EvidenceRec,
    Bribe,
    BrokeDown,
    CargoLost,
    OutOfMoney,
    FamilyJewel,
    ClueFound,
    Certified,
    LostTime,
    Complete,
    ObstComplete,
    ObstFailed,
    DeliComplete,
    DeliFailed,
    OutOfTime,
    NoGas,
    Count
};

constexpr int32_t kResultStampCount = static_cast<int32_t>(ResultStamp::Count);

// The texture names, read from the textures' particles folder.
extern const char *const kResultStampNames[kResultStampCount];
