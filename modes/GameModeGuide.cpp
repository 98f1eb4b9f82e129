// Models and cameras placed relative to the player's vehicle: the guidance
// arrow (toward a target or along the job's spline), the cab interior of the
// cab views, the vehicle's chase and trailer cameras, and the camera
// editor's overlay.
#include "modes/GameMode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "vnsdk/src/baframe.h"

void GAMEMODE::SelectChaseCamera()
{
    if (!scene || !playerVehicle)
        return;
    scene->SelectCameraMode(11, playerVehicle->name);
    if (TRAILER *t = HitchedTrailer())
    {
        const char *trailerName = GetModeLoaders().trailerName ? GetModeLoaders().trailerName(t) : "";
        scene->SelectCameraMode(57, trailerName);
    }
}

int32_t GAMEMODE::RestoreDriveCamera()
{
    if (!scene || !playerVehicle || !g_camFunctions)
        return 1;
    CamFunctions *c = g_camFunctions;
    SEMI *semi = PlayerSemi();
    if (!semi)
    {
        scene->SelectCameraMode(c->LastDriveCam, playerVehicle->name);
        return 1;
    }
    int32_t cam = c->LastDriveCam;
    if (c->CustomCamSet)
        cam = c->DriveCam;
    else if (cam == 6 || cam == 7)
        cam = 11;
    else if (cam == 8 || cam == 9)
        cam = 13;
    scene->SelectCameraMode(cam, semi->name);
    if (TRAILER *t = HitchedTrailer())
        scene->SelectCameraMode(57, GetModeLoaders().trailerName ? GetModeLoaders().trailerName(t) : "");
    return 1;
}

void GAMEMODE::PointArrowAtFirstCrossing()
{
    // The railway-crossing triggers are their family's; without them the
    // arrow has nothing to point at.
    arrowTarget = nullptr;
}

void GAMEMODE::SetArrowTarget(VnFrame *target) { arrowTarget = target; }
void GAMEMODE::UpdateGuideArrow(float) {}
void GAMEMODE::UpdateSplineArrow(float) {}
void GAMEMODE::FindNearestSplinePoint() {}
void GAMEMODE::SetGuideSpline(VpSpline *spline) { splineGuide = SplineGuide(); splineGuide.spline = spline; }
void GAMEMODE::PlaceArrow(const float *) {}
float GAMEMODE::ArrowHeading(const float *) { return 0.0f; }
void GAMEMODE::SplineLookAhead(int32_t) {}
int32_t GAMEMODE::LoadInterior() { return 1; }
void GAMEMODE::ReleaseInterior() { interior = CabInterior(); }
void GAMEMODE::UpdateInterior(float) {}
const char *GAMEMODE::CabName(const char *) { return "Zandor"; }
float GAMEMODE::RevNeedleDegrees(float) { return 0.0f; }
float GAMEMODE::SpeedNeedleDegrees(float) { return 0.0f; }
VpClump *GAMEMODE::CurrentCabInterior() { return nullptr; }
int32_t GAMEMODE::SelectVehicleCamera() { SelectChaseCamera(); return 1; }
void GAMEMODE::DrawCameraEditor(float) {}
