// The play runner's scenarios: developer modes that stand in for a game mode
// as the program's first mode (`qvplay scenario NAME [options] [SCRIPT]`).
// Each lives in its own file pair here and has one line in the table of
// Registry.cpp.
#pragma once

#include <cstddef>

class MANAGER;
class InteractionMode;

// Makes the scenario's mode from its options (the arguments after its name,
// the script excluded); null when the options are wrong, after a line on
// stderr that says why.
using ScenarioFactory = InteractionMode *(*)(MANAGER *manager, int argc, char **argv);

struct ScenarioEntry
{
    const char *name;
    ScenarioFactory create;
    const char *help; // one line: what it shows and its options
};

// The entry of that name; null when there is none.
const ScenarioEntry *FindScenario(const char *name);
// Every entry, in the table's order; `count` receives their number.
const ScenarioEntry *AllScenarios(size_t *count);
