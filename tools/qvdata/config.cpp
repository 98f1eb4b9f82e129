// Settings files of the tree: the loading screens' hint lines, the shared
// level settings and surfaces, and the camera definitions.
#include <cstdio>
#include <filesystem>

#include "framework/CamFunctions.h"
#include "tools/qvdata/qvdata.h"

namespace qvdata
{
namespace
{
void Append(std::string &out, const char *format, double a)
{
    char line[128];
    std::snprintf(line, sizeof line, format, a);
    out += line;
}

// The driving school's own cameras.
bool SchoolCamera(int32_t n) { return (n >= 20 && n <= 24) || n == 30 || n == 31; }

// What a camera number is for. Offsets are laid out from the road under the
// followed tractor's front axle (z forward) and moved to its frame at the end: the tractor ends
// 5.5 m behind it and stands 3.5 m high; a hitched trailer's box reaches from
// 3 m to 16 m behind it and 4.5 m up. The drive and cab cameras (11, 13,
// 34..38) sit behind and above the tractor alone, the cameras of a rig with
// a trailer (12, 14, 39..49, and 3) behind and above the trailer; the line
// from each eye to its look point clears the rig's roof, so the road ahead
// shows over it. The reverse cameras look back over the cab (6, 7) or down
// from the rear (8, 9).
CameraRecord CameraFor(int32_t n)
{
    CameraRecord r;
    if (n == 11 || n == 13 || (n >= 34 && n <= 38))
    {
        const float k = n == 11 ? 0.0f : n == 13 ? -2.0f : float(n - 34);
        r.Offset = {0.0f, 5.0f + 0.25f * k, -13.0f - 0.5f * k};
        r.CameraLookTarget = {0.0f, 3.2f, 8.0f};
    }
    else if (n == 12 || n == 14 || (n >= 39 && n <= 49))
    {
        const float k = n == 12 ? 0.0f : n == 14 ? 4.0f : float(n - 39);
        r.Offset = {0.0f, 7.5f + 0.2f * k, -26.0f - 0.5f * k};
        r.CameraLookTarget = {0.0f, 3.0f, 12.0f};
        r.CameraMinDist = 8.0f, r.CameraMaxDist = 14.0f;
    }
    else if (n == 3)
    {
        // The free chase: trails far behind a rig with its trailer.
        r.CamType = 0;
        r.Offset = {0.0f, 9.0f, -30.0f};
        r.CameraLookTarget = {0.0f, 3.0f, 12.0f};
        r.CameraMaxDist = 6.0f;
    }
    else if (n == 6 || n == 7)
    {
        // Reversing: over the cab's roof, back along the rig; with a trailer
        // high enough to see past its end.
        r.Offset = n == 6 ? VnV3d{0.0f, 9.0f, 6.0f} : VnV3d{0.0f, 10.0f, 16.0f};
        r.CameraLookTarget = n == 6 ? VnV3d{0.0f, 0.0f, -14.0f} : VnV3d{0.0f, 2.5f, -30.0f};
    }
    else if (n == 8 || n == 9)
    {
        // Reversing from the rear: over the tractor's or the trailer's end,
        // down at the road behind it.
        r.Offset = n == 8 ? VnV3d{0.0f, 3.8f, -5.0f} : VnV3d{0.0f, 5.5f, -15.5f};
        r.CameraLookTarget = n == 8 ? VnV3d{0.0f, 0.5f, -16.0f} : VnV3d{0.0f, 0.3f, -26.0f};
        r.NearClip = 0.3f;
    }
    else if (n == 5)
    {
        // The cab's own seat.
        r.Offset = {-0.5f, 2.1f, 1.2f};
        r.CameraLookTarget = {-0.5f, 2.0f, 8.0f};
        r.CamType = 1;
        r.NearClip = 0.2f;
    }
    else if (n == 4)
    {
        // The gun sight's scope: the eye at the followed frame's origin,
        // where the sight's ray comes from and the scope turns about; the
        // look target's x the reach ahead along the sight's aim (its
        // negative), at the origin's height: the crosshair lies on the ray
        // at every reach, whichever way the scope turns.
        r.Offset = {0.0f, kTractorOriginY, kTractorOriginZ};
        r.CameraLookTarget = {-80.0f, kTractorOriginY, kTractorOriginZ};
        r.CamType = 1;
    }
    else if (n == 15)
    {
        // The get-in scene's and the gas stop's: beside the cab's door on
        // the driver's side and above it, looking down at the driver who
        // walks up to it, the ground round the truck in view.
        r.Offset = {-6.0f, 4.5f, 3.0f};
        r.CameraLookTarget = {-1.6f, 0.6f, 1.0f};
        r.CamType = 1;
        r.NearClip = 0.2f;
    }
    else if (SchoolCamera(n))
    {
        // The driving school's introduction and briefings, placed for its
        // yard (Level0, tools/qvdata/school.cpp): 20 and 24 circle the truck,
        // 21 the certification centre the introduction focuses on; 22, 30
        // and 31 watch the truck from beside the gas stop, the trailer and
        // the dock; 23 looks down on the scale's plate.
        r.OffsetWorld = 1;
        r.CameraTransitionTime = 1.0f;
        r.CameraLookTarget = {0.0f, 1.5f, 0.0f};
        if (n == 20 || n == 21 || n == 24)
        {
            r.CamType = 2;
            r.Offset = n == 20 ? VnV3d{12.0f, 10.0f, 30.0f} : n == 21 ? VnV3d{15.0f, 8.0f, 25.0f} : VnV3d{20.0f, 5.0f, 16.0f};
        }
        else if (n == 23)
        {
            r.CamType = 3;
            r.Offset = {-28.0f, 10.0f, 405.0f};
            r.CameraLookTarget = {-8.0f, 0.0f, 430.0f};
        }
        else
        {
            r.CamType = 4;
            r.Offset = n == 22 ? VnV3d{-30.0f, 8.0f, 12.0f} : n == 30 ? VnV3d{14.0f, 7.0f, 28.0f} : VnV3d{8.0f, 10.0f, 508.0f};
        }
    }
    else if (n == 52 || n == 53)
    {
        // The pimping job's scenes, locked to what they follow: 52 from
        // beside the stopped motorcycle at the figure two units ahead of it
        // (half a unit left), 53 close in front of the figure who speaks
        // (its at axis faces the bike). Laid out from the followed frame's
        // origin, which the tractor's layout below shifts.
        r.CamType = 1;
        r.NearClip = 0.2f;
        r.Offset = n == 52 ? VnV3d{3.5f, 1.8f, -0.5f} : VnV3d{0.4f, 1.6f, 2.2f};
        r.CameraLookTarget = n == 52 ? VnV3d{-0.5f, 1.0f, 2.0f} : VnV3d{0.0f, 1.3f, 0.0f};
        for (VnV3d *v : {&r.Offset, &r.CameraLookTarget})
        {
            v->y += kTractorOriginY;
            v->z += kTractorOriginZ;
        }
    }
    else if (n == 32 || n == 33)
    {
        // The hotel district's (Level2, sniper.cpp): 32 looks up the
        // elevator from the street in front of the hotel, 33 down on the
        // parking deck's platform.
        r.CamType = 3;
        r.OffsetWorld = 1;
        r.CameraTransitionTime = 1.0f;
        if (n == 32)
        {
            r.Offset = {kElevatorX + 16.0f, GroundHeight(kElevatorX, kElevatorZ) + 3.0f, kElevatorZ - 34.0f};
            r.CameraLookTarget = {kElevatorX, GroundHeight(kElevatorX, kElevatorZ) + 30.0f, kElevatorZ};
        }
        else
        {
            r.Offset = {kPlatformX - 30.0f, GroundHeight(kPlatformX, kPlatformZ) + 25.0f, kPlatformZ - 40.0f};
            r.CameraLookTarget = {kPlatformX, GroundHeight(kPlatformX, kPlatformZ), kPlatformZ};
        }
        r.FarClip = 800.0f;
    }
    else if (n >= 50)
    {
        // Cut-scene and fly-by cameras: fixed in the world, tracking the rig.
        r.CamType = n % 2 ? 4 : 3;
        r.OffsetWorld = 1;
        r.Offset = {10.0f + float(n - 50) * 6.0f, 6.0f, -20.0f};
        r.TriggerTime = 4.0f;
        r.CameraTransitionTime = 1.0f;
    }
    else
    {
        r.Offset.y = 1.0f + 0.1f * float(n % 10);
        r.Offset.z = -8.0f - 0.2f * float(n % 10);
        r.CamType = n % 3 == 2 ? 2 : 1;
    }
    if (n != 32 && n != 33)
        r.FarClip = n >= 50 || SchoolCamera(n) ? 800.0f : -1.0f;
    // Laid out from the road under the front axle; the tractor's frame has
    // its origin at kTractorOrigin of that layout.
    if (!r.OffsetWorld)
        for (VnV3d *v : {&r.Offset, &r.CameraLookTarget})
        {
            v->y -= kTractorOriginY;
            v->z -= kTractorOriginZ;
        }
    return r;
}
} // namespace

bool WriteTags(Tree &tree)
{
    static const char *const kScreens[] = {"Training", "Killa", "Loading"};
    static const char *const kHints[] = {
        "Check your mirrors before you change lanes.", "A heavy trailer needs a long way to stop.",
        "Fuel up before a long haul.",                 "Watch the clock: late loads pay less.",
        "Take the ramps slowly with a full trailer.",  "Park inside the bay lines to unhitch.",
        "Tickets cost money; crashes cost more.",      "The radio has more than one station.",
        "Use the reverse camera when backing up.",     "The highway loop is the fastest way round town.",
    };
    std::string text;
    for (const char *screen : kScreens)
    {
        text += std::string("[") + screen + "]\n";
        for (int i = 0; i < 10; ++i)
        {
            char key[16];
            std::snprintf(key, sizeof key, "Block%d=", i);
            text += std::string(key) + kHints[i] + "\n";
        }
        text += "\n";
    }
    return WriteText(tree, "Data/Tags.txt", text);
}

std::string LevelDatText(int32_t clip, const uint8_t clear[3], bool fog)
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  "[General]\nClip=%d\nClipRed=%d\nClipGreen=%d\nClipBlue=%d\n\n"
                  "[Fog]\nOn=%d\nFogDistance=120.0\nFogDensity=0.004\nFogRed=%d\nFogGreen=%d\nFogBlue=%d\n"
                  "FogAlpha=255\n\n"
                  "[Ambient]\nAmbientOn=1\nRed=0.45\nGreen=0.45\nBlue=0.50\nAlpha=1.0\n\n"
                  "[AmbientBD]\nAmbientOn=1\nRed=0.8\nGreen=0.8\nBlue=0.8\nAlpha=1.0\n\n"
                  "[AmbientDff]\nAmbientOn=1\n\n[AmbientDFF]\nRed=0.6\nGreen=0.6\nBlue=0.6\nAlpha=1.0\n\n"
                  "[Sun]\nLensFlareOn=2\nCoronaAt.x=-0.83\nCoronaAt.y=-0.30\nCoronaAt.z=-0.63\n"
                  "X Offset=0.83\nY Offset=0.30\nZ Offset=0.63\n",
                  clip, clear[0], clear[1], clear[2], fog ? 1 : 0, clear[0], clear[1], clear[2]);
    return text;
}

bool WriteSharedLevelFiles(Tree &tree)
{
    const uint8_t sky[3] = {150, 185, 225};
    // Surfaces 0..8: road, sidewalk, grass, gravel, ice, mud, metal, wood, sand.
    static const float kFriction[9] = {0.9f, 0.8f, 0.55f, 0.6f, 0.15f, 0.4f, 0.7f, 0.65f, 0.45f};
    std::string surfaces = "[Wheel]\nMinFriction=0.05\nMaxLateralSlip=0.02\nMaxRollSlip=0.02\nMinSlip=0.0001\n"
                           "SlipRate=0.0001\n\n";
    for (int i = 0; i < 9; ++i)
    {
        char section[32];
        std::snprintf(section, sizeof section, "[Surface%d]\n", i);
        surfaces += section;
        Append(surfaces, "Friction=%.2f\n\n", kFriction[i]);
    }
    return WriteText(tree, "Data/Levels/Level.dat", LevelDatText(300, sky, false)) &&
           WriteText(tree, "Data/Levels/Surfaces.dat", surfaces);
}

bool WriteCameraIni(Tree &tree)
{
    std::string text = "**  CamType:\n0=Unlocked, 1=Locked, 2= Rotating, 3= World, 4= Fixed eye tracking\n\n"
                       "** A negative value for Far or Near clip means default value is used:\n\n";
    for (int32_t n = 0; n < kCameraCount; ++n)
    {
        const CameraRecord r = CameraFor(n);
        char line[64];
        std::snprintf(line, sizeof line, "[Camera%d]\n", n);
        text += line;
        Append(text, "CameraLookTarget.x=%.3f\n", r.CameraLookTarget.x);
        Append(text, "CameraLookTarget.y=%.3f\n", r.CameraLookTarget.y);
        Append(text, "CameraLookTarget.z=%.3f\n", r.CameraLookTarget.z);
        Append(text, "Offset.x=%.3f\n", r.Offset.x);
        Append(text, "Offset.y=%.3f\n", r.Offset.y);
        Append(text, "Offset.z=%.3f\n", r.Offset.z);
        Append(text, "CamType=%.0f\n", r.CamType);
        Append(text, "FarClip=%.2f\n", r.FarClip);
        Append(text, "NearClip=%.2f\n", r.NearClip);
        Append(text, "FoV.x=%.3f\n", r.FoV.x);
        Append(text, "FoV.y=%.3f\n", r.FoV.y);
        Append(text, "Camera Transition Time=%.2f\n", r.CameraTransitionTime);
        Append(text, "Trigger Time=%.2f\n", r.TriggerTime);
        Append(text, "CameraMinDist=%.2f\n", r.CameraMinDist);
        Append(text, "CameraMaxDist=%.2f\n", r.CameraMaxDist);
        Append(text, "FadeTime=%.2f\n", r.FadeTime);
        Append(text, "OffsetWorld=%.0f\n\n", r.OffsetWorld);
    }
    text += "[Custom]\nPlayerCamVal=0\nPlayerCamTrailerVal=0\nPlayerCamReverseVal=0\nPlayerCamReverseTrailerVal=0\n";
    // The game writes the player's camera choices and the camera editor's
    // changes into this file: a tree made again keeps it.
    std::error_code ec;
    if (std::filesystem::exists(tree.Path("System/camera.ini"), ec))
        return CountFile(tree, "System/camera.ini");
    return WriteText(tree, "System/camera.ini", text);
}
} // namespace qvdata
