#include "objects/ObjectLoaders.h"

#include "framework/LevelObjects.h"
#include "objects/triggers/RearTrigger.h"
#include "objects/triggers/Trigger.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/Wheel.h"

void RegisterObjectLoaders()
{
    // Each object family adds its line here.
    SetObjectFamilyLoader(ObjectFamily::Trigger, CreateTriggers);
    // The weigh-station scale weighs the wheels of the hitched trailer.
    SetTrailerWheelReader([](TRAILER *t, int32_t i) { return i >= 0 && i < t->WheelCount ? t->Wheels[i] : nullptr; });
}
