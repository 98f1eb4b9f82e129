// The script commands that play the game modes: the starter's `start`, the
// key mapper's actions (`act`, `bind`), the driving helpers (`drive`, `stop`)
// and the saved profile's probe (`expect-profile`). Their table lines are in
// Commands.cpp. They press keys and read what the game shows; they never
// move an object or set a game variable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/qvplay/Play.h"

namespace play
{
std::unique_ptr<Step> ParseStart(const std::vector<std::string> &args, std::string *error);
std::unique_ptr<Step> ParseAct(const std::vector<std::string> &args, std::string *error);
std::unique_ptr<Step> ParseBind(const std::vector<std::string> &args, std::string *error);
std::unique_ptr<Step> ParseDrive(const std::vector<std::string> &args, std::string *error);
std::unique_ptr<Step> ParseStop(const std::vector<std::string> &args, std::string *error);
std::unique_ptr<Step> ParseExpectProfile(const std::vector<std::string> &args, std::string *error);
// expect-stage N [WITHIN FRAMES]: the game mode's objective is N.
std::unique_ptr<Step> ParseExpectStage(const std::vector<std::string> &args, std::string *error);
// aim-at NAME [AHEAD] [WITHIN FRAMES]: mouse moves until the gun sight's
// current target is the clump of the shootable object NAME; with AHEAD the
// sight waits still ahead of a moving target until it comes under it, so
// that a shot fired next is not lost to the mouse's last moves.
std::unique_ptr<Step> ParseAimAt(const std::vector<std::string> &args, std::string *error);
// The game action of a name of the controls list ("Toggle FPS") or a number
// (1..255); 0 when neither.
int32_t ActionFromName(const std::string &word);
} // namespace play
