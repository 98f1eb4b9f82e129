/*
 * Finds the DirectInput name of a device-layer result by searching a table, and logs it as one
 * line.
 */
#include "input/InputResult.h"

#include "framework/base/Log.h"

namespace
{

struct ErrorName
{
    DiResult result;
    const char *text;
};

// One text per value, although DirectInput gives some values several names: DIERR_READONLY and
// DIERR_OTHERAPPHASPRIO are also 0x80070005 and so appear in the log as DIERR_HANDLEEXISTS.
constexpr ErrorName kNames[] = {
    {0x00000001u, "DI ERROR: DI_NOEFFECT"},
    {0x800700AAu, "DI ERROR: DIERR_ACQUIRED"},
    {0x800704DFu, "DI ERROR: DIERR_ALREADYINITIALIZED"},
    {0x80070077u, "DI ERROR: DIERR_BADDRIVERVER"},
    {0x80070481u, "DI ERROR: DIERR_BETADIRECTINPUTVERSION"},
    {0x80040154u, "DI ERROR: DIERR_DEVICENOTREG"},
    {0x80004005u, "DI ERROR: DIERR_GENERIC"},
    {0x80070005u, "DI ERROR: DIERR_HANDLEEXISTS"},
    {0x8007001Eu, "DI ERROR: DIERR_INPUTLOST"},
    {0x80070057u, "DI ERROR: DIERR_INVALIDPARAM"},
    {0x80040110u, "DI ERROR: DIERR_NOAGGREGATION"},
    {0x80004002u, "DI ERROR: DIERR_NOINTERFACE"},
    {0x8007000Cu, "DI ERROR: DIERR_NOTACQUIRED"},
    {0x80070015u, "DI ERROR: DIERR_NOTINITIALIZED"},
    {0x80070002u, "DI ERROR: DIERR_OBJECTNOTFOUND"},
    {0x8007047Eu, "DI ERROR: DIERR_OLDDIRECTINPUTVERSION"},
    {0x8007000Eu, "DI ERROR: DIERR_OUTOFMEMORY"},
    {0x80004001u, "DI ERROR: DIERR_UNSUPPORTED"},
    {0x80040207u, "DI ERROR: DIERR_NOTBUFFERED"},
    {0x80040209u, "DI ERROR: DIERR_UNPLUGGED"},
    {0x8000000Au, "DI ERROR: E_PENDING"},
    {0x00000000u, "DI ERROR: DI_OK"},
};

} // namespace

const char *DIErrorText(DiResult result)
{
    // The whole value is compared, not just its failure bit, so the success codes 0 and 1 get
    // their own texts too.
    for (const ErrorName &n : kNames)
    {
        if (n.result == result)
            return n.text;
    }
    // An unlisted result still gives a text, so callers can log the pointer without a null test.
    return "DI ERROR: Unknown Error";
}

void LogDIError(DiResult result)
{
    Log("%s", DIErrorText(result));
}
