#include "objects/ObjectLoaders.h"

#include "framework/LevelObjects.h"
#include "objects/triggers/Trigger.h"

void RegisterObjectLoaders()
{
    // Each object family adds its line here.
    SetObjectFamilyLoader(ObjectFamily::Trigger, CreateTriggers);
}
