/*
 * Gives panels their name and menu folder and switches their active flag: deactivation clears it,
 * while a collapse logs the name and sets it.
 */
#include "menus/MenuPanel.h"

#include <cstdio>

#include "framework/base/Log.h"

MenuPanel::MenuPanel(MANAGER *owner, int32_t modeId, uint32_t modeFlags, const char *tag)
    : InteractionMode(owner, modeId, modeFlags)
{
    std::snprintf(name, sizeof name, "%s", tag);
    SetMenuFolder(tag);
}

int32_t MenuPanel::OnDeactivate()
{
    flags &= ~kModeActive;
    return 1;
}

int32_t MenuPanel::OnCollapse()
{
    Log("Collapsing %s", name);
    flags |= kModeActive;
    return 1;
}
