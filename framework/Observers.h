// What a developer tool may watch of the framework's work without changing
// it. The game never fills these entries; the play runner does, to check what
// a player would see (the texts drawn) and what the game flow was told (the
// update codes it receives). An empty entry is skipped.
#pragma once

#include <cstdint>

struct FrameworkObservers
{
    // Every text the text manager draws, with its place and font.
    void (*textDrawn)(int32_t x, int32_t y, const char *text, int32_t font);
    // Every update code the game flow's callback receives.
    void (*flowCode)(int32_t code);
    // Every sound the sound system starts, by the file it was loaded from.
    void (*soundStarted)(const char *path);
};

// The one table, all entries empty until a tool sets them.
FrameworkObservers &Observers();
