// The level viewer's mode, for the viewer program's first-mode hook and for
// the benchmark of its frame. It loads a level (the installation's
// Levels\Level4 when present, else a town it writes itself as Levels\Viewer,
// or the folder given), its sky box and fog, puts the installation's tractor
// unit and trailer on the level's route with the driver actor beside them,
// drops a few props that fall through the physics onto the road, plays a
// radio station and shows the frame rate. The camera follows the rig through
// the scene's own camera control (the drive, trailer and reverse cameras of
// camera.ini), flies along the route, or flies free under keyboard, mouse
// and gamepad control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/InteractionMode.h"
#include "tools/qvviewer/ViewerEffects.h"
#include "tools/qvviewer/ViewerRig.h"

struct VpSpline;

namespace viewer
{
// What the viewer's command line asks of its mode.
struct Options
{
    // The level folder to show; empty: the installation's town, else the own one.
    std::string level;
    // Run this many frames at a fixed 1/30 s each, then end; 0: run on.
    int32_t frames = 0;
    // With frames: the last frame is saved there as a BMP.
    std::string shot;
    // Follow the rig, the next camera every so many seconds; 0: fly the route.
    float cycleSeconds = 0.0f;
    // The debug overlay on from the start.
    bool debug = false;
    // The scene made with its particles and extra effects (the mirrors and
    // the reflection among them) on and shown.
    bool effects = false;
    // The game's object families (the level's triggers among them) load too.
    bool objects = false;
    // Follow the rig with this scene camera from the start; with 3 or 5
    // (the cab views) the rig backs in reverse gear. -1: as the other
    // options say.
    int32_t followCamera = -1;
    // Clones of the driver standing beside it, each instanced ahead of
    // rendering as the game's pedestrians are.
    int32_t driverClones = 0;
    // The sky box loaded with the rain flag: the fog fades in and rain falls.
    bool rain = false;
    // The free flight starts at eyeFrom looking at eyeTo.
    bool eyeGiven = false;
    float eyeFrom[3] = {0, 0, 0}, eyeTo[3] = {0, 0, 1};
    // With effects: a night scene (the rig's head lights glow), and the
    // rig's shadows (0 none, 1 box shadows, 2 the tractor's silhouette).
    bool night = false;
    int32_t shadows = 0;
};

class Prop;
class RigView;

class ViewerMode : public InteractionMode
{
  public:
    ViewerMode(MANAGER *m, int32_t id, uint32_t flags, const Options &options);
    ~ViewerMode() override;

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t Release() override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t OnMouse(int32_t code, int32_t state, float x, float y) override;
    int32_t OnJoystick(int32_t code, int32_t state, float value1, float value2) override;
    int32_t Update(float measured) override;
    int32_t PreRender(float dt) override;
    int32_t Render(float dt) override;

    // True once the level and its route are loaded.
    bool Loaded() const { return ownScene && route; }
    // Pins the route flight's camera at `along` (0..1 round the route) instead
    // of moving it on with the time, so that a frame can be drawn again at the
    // same place; a negative value lets it move on again.
    void HoldRouteAt(float along) { heldAlong = along; }
    // Where the route came from: its file in the level folder
    // ("Traffic\highway.spl"), "the town's ring road" or "a circle round the
    // level".
    const std::string &RouteName() const { return routeName; }
    size_t PropCount() const { return props.size(); }
    const Rig &TheRig() const { return rig; }

  private:
    // How the camera moves.
    enum class View
    {
        Follow, // the scene's camera control follows the rig
        Route,  // along the route, above the road
        Free,   // under the keys, the mouse and the gamepad
    };
    // The cameras that follow the rig, in the order they are cycled.
    enum class RigCamera
    {
        Drive,
        Trailer,
        Reverse,
    };

    const char *ViewName() const;
    void SetView(View to);
    void StartRadio();
    void NextRigCamera();
    void FollowRig(float dt);
    void DrawDebugOverlay();
    // The camera editor (F5): its keys (`pressed`: the first report of a
    // press; a held pad key moves on every report), and its overlay of the
    // camera list and the current camera's items.
    bool EditorKey(int32_t code, int32_t state, bool pressed);
    void DrawCameraEditor();
    bool Reversing() const;
    std::string LevelFolder();
    void LoadSkybox();
    void DropProps(const std::string &level);
    void PlaceCamera(float time);
    void Look(float dx, float dy);
    void Fly(float dt);

    const Options options;
    SCENE *ownScene = nullptr;
    VpSpline *route = nullptr;
    std::string routeName;
    float routeLength = 1.0f;
    float routeTime = 0.0f;
    float heldAlong = -1.0f;
    View view = View::Route;
    RigCamera rigCamera = RigCamera::Drive;
    float cameraTime = 0.0f; // seconds on the rig camera, for the cycle
    const char *shownCamera = nullptr;
    bool debug = false;
    bool shift = false; // a Shift key is held: the editor moves the look target
    Rig rig;
    RigView *rigView = nullptr;
    RigEffects rigEffects; // with --effects: the stack's exhaust, the rear wheels' smoke on K
    VnV3d eye = {0, 0, 0};
    float heading = 0.0f, pitch = -0.2f;
    float move[3] = {}; // right, up, forward, -1..1
    float turn[2] = {}; // the gamepad's look stick
    float lastMouse[2] = {-1, -1};
    bool keyDown[256] = {}; // a press has been reported and not yet released
    std::vector<Prop *> props;
    float physicsTime = 0.0f;
    float fps = 0.0f;
    int32_t frames = 0;
    int32_t finished = 0;
};
} // namespace viewer
