#include "modes/ModeLoaders.h"

#include <set>
#include <string>

#include "framework/base/Log.h"

namespace
{
ModeLoaders g_loaders = {};
std::set<std::string> &Logged()
{
    static std::set<std::string> names;
    return names;
}
} // namespace

ModeLoaders &GetModeLoaders() { return g_loaders; }

void FillModeLoaders()
{
    // Each object family's issue adds its line here.
}

void ResetModeLoaders()
{
    g_loaders = {};
    Logged().clear();
}

void ModeLoaderMissing(const char *name)
{
    if (Logged().insert(name).second)
        Log("%s: not built, skipped", name);
}
