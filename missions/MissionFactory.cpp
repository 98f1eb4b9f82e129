/*
 * Picks the class that is built for a requested kind of game mode. A kind without a mission record
 * goes on to the modes' factory. A kind with a record is matched against the mission classes known
 * here, and one that matches none of them is logged and yields null, which the caller has to
 * expect.
 */
#include "missions/MissionFactory.h"

#include "framework/base/Log.h"
#include "missions/MissionFinal.h"
#include "missions/MissionBomb.h"
#include "missions/MissionFrame.h"
#include "missions/MissionRob.h"
#include "missions/MissionTest.h"
#include "missions/Numbers.h"
#include "missions/Pimpin.h"
#include "modes/ModeFactory.h"

InteractionMode *CreateMissionOrMode(GameModeKind kind, MANAGER *manager, int32_t id, uint32_t flags)
{
    const MissionRecord *mission = MissionRecordOfKind(kind);
    // Past this test the record is known to exist, so the default case can read its tag.
    if (!mission)
        return CreateModeOfKind(kind, manager, id, flags);
    switch (kind)
    {
    case GameModeKind::Numbers:
        return new NUMBERS(manager, id, flags);
    case GameModeKind::MissionTest:
        return new MISSIONTEST(manager, id, flags);
    case GameModeKind::MissionRob:
        return new MISSIONROB(manager, id, flags);
    case GameModeKind::Pimpin:
        return new PIMPIN(manager, id, flags);
    case GameModeKind::MissionFinal:
        return new MISSIONFINAL(manager, id, flags);
    case GameModeKind::MissionBomb:
        return new MISSIONBOMB(manager, id, flags);
    default:
        // The mission's script comes with its own issue: the flow logs the
        // failed creation and stays where it is.
        Log("%s: the mission is not built", mission->tag);
        return nullptr;
    }
}
