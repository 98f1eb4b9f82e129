// The developer's camera editor: a list of the cameras (ten rows shown from
// BaseCamera) and, for the current one, a list of its ten items. The modes'
// input handling calls these operations; the overlay draws the lists and the
// scene's camera update applies a record's continuous move and saves it.
#include "framework/CamFunctions.h"
#include "framework/base/Log.h"

namespace
{
constexpr int16_t kShownRows = 10;
constexpr int32_t kItemType = 0;
constexpr int32_t kItemOffsetWorld = 9;
// The camera types the editor cycles through; 4 (set only in the file)
// goes on to 0 like the last of them.
constexpr uint8_t kEditorTypes = 4;

int16_t Clamp16(int32_t v) { return int16_t(v < 0 ? 0 : v > 32767 ? 32767 : v); }
} // namespace

int32_t CamFunctions::PrevMenuItem()
{
    const int32_t level = MenuLevel < 0 ? 0 : MenuLevel > 2 ? 2 : MenuLevel;
    int16_t &cursor = MenuItem[level];
    cursor = Clamp16(cursor - 1);
    if (level == 0)
    {
        if (cursor < BaseCamera)
            BaseCamera = cursor;
        PreviousCustomCam = CurrentCustomCam;
        CurrentCustomCam = cursor;
    }
    return 1;
}

int32_t CamFunctions::NextMenuItem()
{
    const int32_t level = MenuLevel < 0 ? 0 : MenuLevel > 2 ? 2 : MenuLevel;
    int16_t &cursor = MenuItem[level];
    cursor = Clamp16(cursor + 1);
    if (cursor > MaxMenuItem[level])
    {
        if (level > 0)
            cursor = MaxMenuItem[level];
        else
        {
            // Past the last camera: a new one, as [Camera1] describes it
            // (or the defaults), that neither moves on nor blends in.
            CameraRecord *r = new CameraRecord();
            ReadRecord(*r, 1, "0.0", "0.0");
            r->TriggerTime = 0.0f;
            r->CameraTransitionTime = 0.0f;
            r->CamType = 1;
            if (!Cameras.Add(r))
            {
                delete r;
                LogError("CamFunctions: no room for a new camera");
                cursor = MaxMenuItem[0] < 0 ? 0 : MaxMenuItem[0];
            }
            else
            {
                cursor = Clamp16(Cameras.count - 1);
                MaxMenuItem[0] = cursor;
                // Fewer than ten cameras all show from the first row.
                BaseCamera = Clamp16(Cameras.count - kShownRows);
                Log("CamFunctions: camera %i added", int(cursor));
            }
        }
    }
    if (level == 0)
    {
        if (cursor > BaseCamera + kShownRows - 1)
            BaseCamera = Clamp16(cursor - (kShownRows - 1));
        CurrentCustomCam = cursor;
    }
    PreviousCustomCam = CurrentCustomCam;
    return 1;
}

int32_t CamFunctions::MenuBack()
{
    if (MenuLevel > 0)
        --MenuLevel;
    return 1;
}

int32_t CamFunctions::MenuEnter()
{
    CameraRecord *r = GetCamera(CurrentCustomCam);
    // Without a camera there is no item list to open or act on.
    if (!r)
        return 1;
    if (MenuLevel < 1)
    {
        ++MenuLevel;
        return 1;
    }
    MenuLevel = 1;
    if (MenuItem[1] == kItemType)
        r->CamType = uint8_t(r->CamType + 1 >= kEditorTypes ? 0 : r->CamType + 1);
    else if (MenuItem[1] == kItemOffsetWorld)
        r->OffsetWorld = r->OffsetWorld ? 0 : 1;
    return 1;
}

namespace
{
VnV3d Sum(const VnV3d &a, const VnV3d &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Moves `point` at once (relative editing) or makes v the record's
// continuous move of it; the other continuous move stops.
void Move(CameraRecord &r, const VnV3d &v, bool relative, VnV3d &point, int32_t &moving, int32_t &other)
{
    if (relative)
    {
        point = Sum(point, v);
        moving = 0;
    }
    else
    {
        r.MoveVector = v;
        moving = 1;
    }
    other = 0;
}
} // namespace

int32_t CamFunctions::MoveOffset(const VnV3d &v)
{
    if (CameraRecord *r = GetCamera(CurrentCustomCam))
        Move(*r, v, EditRelative != 0, r->Offset, r->MovingOffset, r->MovingLook);
    return 1;
}

int32_t CamFunctions::MoveLookTarget(const VnV3d &v)
{
    if (CameraRecord *r = GetCamera(CurrentCustomCam))
        Move(*r, v, EditRelative != 0, r->CameraLookTarget, r->MovingLook, r->MovingOffset);
    return 1;
}
