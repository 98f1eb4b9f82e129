/*
 * Holds the one current mode view, null until set, and two global settings.
 */
#include "objects/CurrentModeView.h"

namespace
{
CurrentModeView *g_view = nullptr;
}

char CarTrackFolder[260] = "";

CurrentModeView *CurrentView()
{
    return g_view;
}

void SetCurrentView(CurrentModeView *view)
{
    g_view = view;
}

int32_t InterstateTrafficMode = 0;
