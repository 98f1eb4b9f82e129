#include "objects/ObjectLoaders.h"

#include "framework/Hooks.h"
#include "framework/LevelObjects.h"
#include "objects/people/Crowd.h"
#include "objects/people/Pedestrian.h"
#include "objects/people/People.h"
#include "objects/props/AnimateObject.h"
#include "objects/props/Balcony.h"
#include "objects/props/LightObjects.h"
#include "objects/props/PointObject.h"
#include "objects/props/Procedural.h"
#include "objects/props/SplineObject.h"
#include "objects/triggers/RearTrigger.h"
#include "objects/triggers/Trigger.h"
#include "objects/vehicles/InterstateCar.h"
#include "objects/vehicles/StaticCar.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/Trolley.h"
#include "objects/vehicles/UrbanCar.h"
#include "objects/vehicles/Wheel.h"

void RegisterObjectLoaders()
{
    // Each object family adds its line here.
    SetObjectFamilyLoader(ObjectFamily::Trigger, CreateTriggers);
    SetObjectFamilyLoader(ObjectFamily::Procedural, CreateProceduralObjects);
    SetObjectFamilyLoader(ObjectFamily::Corona, CreateCoronaObjects);
    SetObjectFamilyLoader(ObjectFamily::Light, CreateLightObjects);
    SetObjectFamilyLoader(ObjectFamily::Animate, CreateAnimateObjects);
    SetObjectFamilyLoader(ObjectFamily::Smoker, CreateSmokerObjects);
    SetObjectFamilyLoader(ObjectFamily::Point, CreatePointObjects);
    SetObjectFamilyLoader(ObjectFamily::Spline, CreateSplineObjects);
    SetObjectFamilyLoader(ObjectFamily::StaticCar, CreateSTATICCARs);
    SetObjectFamilyLoader(ObjectFamily::UrbanCar, CreateUrbanCars);
    SetObjectFamilyLoader(ObjectFamily::InterstateCar, CreateInterstateCars);
    SetObjectFamilyLoader(ObjectFamily::Trolley, CreateTROLLEYs);
    SetObjectFamilyLoader(ObjectFamily::Pedestrian, CreatePedestrians);
    SetObjectFamilyLoader(ObjectFamily::People, CreatePEOPLEs);
    SetObjectFamilyLoader(ObjectFamily::Crowd, CreateCROWDs);
    SetObjectFamilyLoader(ObjectFamily::Balcony, CreateBalconies);
    // The light family's lights go with the level, wherever it is loaded.
    SetObjectFamilyUnloader(ObjectFamily::Light, DestroyLightObjects);
    // The balconies' shared fall actors likewise; the framework's own entry
    // (after the objects have gone) finds them gone already.
    SetObjectFamilyUnloader(ObjectFamily::Balcony, [] {
        DestroyBalconyActors();
        return 1;
    });
    Hooks().destroyBalconyActors = DestroyBalconyActors;
    // The weigh-station scale weighs the wheels of the hitched trailer.
    SetTrailerWheelReader([](TRAILER *t, int32_t i) { return i >= 0 && i < t->WheelCount ? t->Wheels[i] : nullptr; });
}
