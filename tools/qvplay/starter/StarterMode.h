// The job starter: the play runner's first mode for job and mission scripts.
// It draws nothing and waits for a script's `start` line, then does what the
// main menu's job start does (the job stage, the areas, truck choice 0) and
// pushes the mode the menus would push, owned by the game flow as theirs is.
#pragma once

#include <cstdint>
#include <string>

class MANAGER;
class InteractionMode;

namespace play
{
// What a `start` line asks for.
struct StartRequest
{
    // "base": the free-drive game mode; "route": a delivery route;
    // "training": the driving school; "haul": a long haul; "parade": the
    // parade route; "numbers", "missiontest", "rob", "pimpin", "bomb",
    // "sniper", "final": a story mission as its newspaper starts it.
    std::string kind;
    int32_t level = 4; // the job stage, whose level the mode loads
    // A route or haul: its kind (the job stage) and the money of the new
    // profile "CI" it is played with.
    int32_t routeKind = 0;
    int32_t money = 1000;
    // The profile's "invulnerable trucks": the rig takes no damage.
    int32_t invulnerable = 0;
};

// The kinds `start` knows (null-ended), for the parser's message.
extern const char *const kStartKinds[];
bool StartKindKnown(const std::string &kind);

InteractionMode *CreateStarterMode(MANAGER *manager);
// Hands the starter a request, done on its next update. False with *error
// when no starter is the first mode or a start is already pending or done.
bool RequestStart(const StartRequest &request, std::string *error);
} // namespace play
