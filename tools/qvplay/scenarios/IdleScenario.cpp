/*
 * Puts up a bare 2D screen that logs its input and can hand one code to the game flow. OnActivate
 * makes a camera with its two rasters, starts 2D on it and adds a button; Release undoes all this
 * for both deactivation and destruction. Input handlers only log, track the cursor and set
 * pendingCode, and Update is where that code leaves the mode.
 */
#include "tools/qvplay/scenarios/IdleScenario.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/InteractionMode.h"
#include "framework/KeyMapper.h"
#include "framework/Manager.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baraster.h"

namespace
{
constexpr int32_t kEnter = 28;
constexpr int32_t kMouseMove = 5;
constexpr int32_t kMouseWheel = 8;
constexpr int32_t kButtonId = 1;
constexpr int32_t kFlowCode = 42;
// The button's rectangle, in screen pixels.
constexpr int32_t kButtonX = 340, kButtonY = 280, kButtonW = 120, kButtonH = 40;

// The camera function is a lambda without captures, so it reaches the camera through this copy.
// There is one slot, so one idle scenario can be active at a time.
VnCamera *g_idleCamera = nullptr;

// Gives 0 when there is no key mapper, because the action starts out zeroed.
int32_t ActionOf(int32_t device, int32_t code)
{
    KeyAction action = {};
    if (g_keyMapper)
        g_keyMapper->LookupBinding(&action, device, code, 0.0f, 0.0f);
    return action.action;
}

class IdleScenario : public InteractionMode
{
  public:
    // A divisor of 0 leaves the mouse's smoothing as it is.
    IdleScenario(MANAGER *m, int32_t smoothingDivisor)
        : InteractionMode(m, 0, kModeActive), smoothing(smoothingDivisor)
    {
        std::snprintf(name, sizeof name, "%s", "IDLE");
    }
    ~IdleScenario() override { Release(); }

    // A failure part of the way leaves what was already made in the members, and Release tests
    // each raster before destroying it.
    int32_t OnActivate() override
    {
        camera = VnCameraCreate();
        if (!camera)
            return ReportError("%s", "Could not create a camera");
        g_idleCamera = camera;
        camera->frameBuffer = VnRasterCreate(manager->screenWidth, manager->screenHeight, 0, vnRASTERTYPECAMERA);
        camera->zBuffer = VnRasterCreate(manager->screenWidth, manager->screenHeight, 0, vnRASTERTYPEZBUFFER);
        if (!camera->frameBuffer || !camera->zBuffer || !manager->Activate(camera))
            return ReportError("%s", "Could not start 2D on the camera");
        SetModeCameraFunction([](InteractionMode *) { return g_idleCamera; });
        if (smoothing && manager->input)
            manager->input->SetMouseSmoothing(smoothing);
        button = new TButton(kButtonId, this, 1, kButtonX, kButtonY, kButtonW, kButtonH, "PRESS", 0, 0, 2, 5, 1,
                             nullptr, nullptr, nullptr, 0.0f, 1);
        // The list gets the pointer, but Release deletes the button itself.
        buttons.Add(button);
        Log("Idle: ready, button at %i %i size %i x %i", kButtonX, kButtonY, kButtonW, kButtonH);
        return 1;
    }
    int32_t OnDeactivate() override { return Release(); }
    int32_t Release() override
    {
        // The list is emptied first so that it never holds a deleted button.
        buttons.RemoveAll();
        delete button;
        button = nullptr;
        // A second call ends here, which lets the destructor follow a deactivation.
        if (!camera)
            return 1;
        manager->Term2D();
        // Taken away before the camera is destroyed, so that nobody is handed a dead camera
        // through it.
        SetModeCameraFunction(nullptr);
        if (camera->frameBuffer)
            VnRasterDestroy(camera->frameBuffer);
        if (camera->zBuffer)
            VnRasterDestroy(camera->zBuffer);
        camera->frameBuffer = camera->zBuffer = nullptr;
        VnCameraDestroy(camera);
        camera = g_idleCamera = nullptr;
        return 1;
    }

    int32_t OnKey(int32_t code, int32_t state) override
    {
        Log("Idle: key %i state %i action %i", int(code), int(state), int(ActionOf(1, code)));
        // Only the press counts, not the release. Two presses before the next Update still give
        // one code.
        if (code == kEnter && state == 1)
            pendingCode = kFlowCode;
        return 1;
    }
    int32_t OnMouse(int32_t code, int32_t state, float x, float y) override
    {
        // Only a move brings a position in x and y, so clicks use the stored cursor instead.
        if (code == kMouseMove)
        {
            cursor[0] = int32_t(x);
            cursor[1] = int32_t(y);
            Log("Idle: cursor %i %i", cursor[0], cursor[1]);
            buttons.OnMouseMove(cursor[0], cursor[1]);
            return 1;
        }
        if (code == kMouseWheel)
        {
            Log("Idle: wheel %i state %i total %.0f", int(code), int(state), double(y));
            return 1;
        }
        if (code < 1 || code > 4)
            return 1;
        Log("Idle: mouse %i state %i at %i %i", int(code), int(state), cursor[0], cursor[1]);
        if (buttons.OnMouse(code, state, cursor[0], cursor[1]) == kButtonId)
            Log("%s", "Idle: button PRESS pressed");
        return 1;
    }
    int32_t OnJoystick(int32_t code, int32_t state, float value1, float) override
    {
        Log("Idle: joystick %i state %i value %.0f action %i", int(code), int(state), double(value1),
            int(ActionOf(3, code)));
        return 1;
    }
    int32_t Update(float dt) override
    {
        ++frames;
        buttons.UpdateAll(dt);
        if (pendingCode)
        {
            // Cleared before it is returned, so the flow gets the code once.
            const int32_t code = pendingCode;
            pendingCode = 0;
            Log("Idle: code %i", int(code));
            return code;
        }
        return kModeContinue;
    }
    int32_t PreRender(float) override
    {
        VnRGBA colour = {24, 40, 72, 255};
        VnCameraClear(camera, &colour, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
        return 1;
    }
    int32_t Render(float) override
    {
        // EndUpdate is only reached after a successful BeginUpdate; otherwise the frame is left
        // undrawn.
        if (!VnCameraBeginUpdate(camera))
            return 1;
        buttons.DrawAll();
        char text[32];
        std::snprintf(text, sizeof text, "Idle frame %i", int(frames));
        DisplayText(20, 20, text, 0, 0, 0, -1, 0.0f);
        // Drawn last, so that it lies over the button and the text.
        manager->DrawCursor();
        VnCameraEndUpdate(camera);
        return 1;
    }

  private:
    VnCamera *camera = nullptr;
    TButton *button = nullptr;
    // The cursor before any move is the middle of the button (340 + 120 / 2, 280 + 40 / 2), so a
    // click without a move lands on it.
    int32_t cursor[2] = {400, 300};
    int32_t frames = 0;
    int32_t pendingCode = 0;
    int32_t smoothing = 0;
};
} // namespace

// Gives null after a message for arguments it does not know. A value that is not a number reads as
// 0 and changes nothing.
InteractionMode *CreateIdleScenario(MANAGER *manager, int argc, char **argv)
{
    int32_t smoothing = 0;
    if (argc == 2 && !std::strcmp(argv[0], "--smoothing"))
        smoothing = int32_t(std::atoi(argv[1]));
    else if (argc > 0)
    {
        std::fprintf(stderr, "qvplay: the idle scenario takes only --smoothing N\n");
        return nullptr;
    }
    return new IdleScenario(manager, smoothing);
}
