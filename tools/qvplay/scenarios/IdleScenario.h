// The idle scenario: a plain screen with one text button, for scripts that
// check the harness itself. It logs every input it gets with the key mapper's
// action ("Idle: key 17 state 1 action 1"), the cursor's moves, the button's
// presses ("Idle: button PRESS pressed"), draws "Idle frame N" each frame, and
// on Enter hands the game flow the update code 42 once. `--smoothing N` sets
// the mouse's smoothing divisor at activation, as the modes' commands do.
#pragma once

class MANAGER;
class InteractionMode;

InteractionMode *CreateIdleScenario(MANAGER *manager, int argc, char **argv);
