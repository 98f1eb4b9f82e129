// The viewer's command-line options, read the same way by the viewer program
// and by the play runner's viewer mode.
#pragma once

#include "tools/qvviewer/ViewerMode.h"

namespace viewer
{
// "[--level DIR] [--cycle-cameras SECONDS] [--debug] [--effects] [--objects] [--follow-camera N] [--clone-driver N] [--frames N [--shot FILE]]"
extern const char kOptionsUsage[];

// Reads the option at argv[i], with its value, into `options`: the number of
// arguments taken (1 or 2), 0 when argv[i] is no viewer option, -1 when its
// value is missing or out of range.
int ParseOption(int argc, char **argv, int i, Options *options);
} // namespace viewer
