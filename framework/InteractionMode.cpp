/*
 * Walks a tree of modes for input, update and drawing, and manages the stack of screens. Input
 * reaches the children before their parent, while update and drawing run the parent first; an
 * inactive mode is skipped in these walks but its children are still visited. When a child's
 * update ends with anything but kModeContinue, the parent's OnCommand decides whether that stops
 * there or goes up. The stack operations ask the modes through OnDeactivate and OnActivate, and a
 * 0 from either ends the operation with 0.
 */
#include "framework/InteractionMode.h"

#include <cstdarg>
#include <cstdio>

#include "framework/Manager.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"

namespace
{
Type *CreateChild() { return new InteractionModeChild(); }
Type *CreateStack() { return new InteractionModeList(); }
// A mode needs its manager: its record makes none.
TypeInfo g_modeRecord("InteractionMode", nullptr, Type::GetStaticType());
TypeInfo g_childRecord("InteractionModeChild", CreateChild, List::GetStaticType());
TypeInfo g_stackRecord("InteractionModeList", CreateStack, List::GetStaticType());

// The lists only ever hold modes (Add is the only way in).
InteractionMode *ModeOf(const TypeRef *node) { return static_cast<InteractionMode *>(node->item); }
} // namespace

TypeInfo *InteractionModeChild::GetType() const { return GetStaticType(); }
TypeInfo *InteractionModeChild::GetStaticType() { return &g_childRecord; }
void InteractionModeChild::AddChild(InteractionMode *mode) { Add(mode); }

InteractionMode::InteractionMode(MANAGER *owner, int32_t modeId, uint32_t modeFlags)
    : flags(modeFlags), manager(owner), id(modeId)
{
    // This happens on construction, not on activation, so building a mode in advance already
    // changes the repeat setting of the input manager it shares.
    if (manager && manager->input)
        manager->input->SetJoystickRepeat(0);
}

// The lists' destructors free their nodes; the children and buttons they do
// not own survive.
InteractionMode::~InteractionMode() = default;

TypeInfo *InteractionMode::GetType() const { return GetStaticType(); }
TypeInfo *InteractionMode::GetStaticType() { return &g_modeRecord; }

int32_t InteractionMode::OnMouse(int32_t, int32_t, float, float) { return 0; }
int32_t InteractionMode::OnKey(int32_t, int32_t) { return 0; }
int32_t InteractionMode::OnJoystick(int32_t, int32_t, float, float) { return 0; }
int32_t InteractionMode::OnOtherInput(int32_t, int32_t, float, float) { return 0; }
// Since 1 is not kModePassUp, a mode that does not override this absorbs its children's results.
int32_t InteractionMode::OnCommand(int32_t, int32_t) { return 1; }
int32_t InteractionMode::Update(float) { return kModeContinue; }
// For drawing, 1 means carry on; DrawTree stops at any other value, unlike Update, where
// kModeContinue is 2.
int32_t InteractionMode::Render(float) { return 1; }
int32_t InteractionMode::PreRender(float) { return 1; }
int32_t InteractionMode::OnCollapse()
{
    // Only the active bit goes: flags of 10 (active and no input) become 8. The children keep
    // their own flags.
    flags &= ~kModeActive;
    return 1;
}

void InteractionMode::ClearPendingInput()
{
    if (manager && manager->input)
        manager->input->ClearInput();
}

int32_t InteractionMode::DispatchInput(uint32_t deviceType, int32_t code, int32_t state, float value1, float value2)
{
    // The next node is read after the child's handler has run, so a handler that does not return 1
    // must leave its own node in the list. Only exactly 1 counts as consumed.
    for (TypeRef *n = children.head; n; n = n->next)
        if (ModeOf(n)->DispatchInput(deviceType, code, state, value1, value2) == 1)
            return 1;
    if (!IsActive())
        return 0;
    // Higher bits are ignored here but still passed to the children: 0x103 selects case 3, the
    // joystick.
    switch (deviceType & 0xFFu)
    {
    case 1:
        return OnKey(code, state);
    case 2:
        return OnMouse(code, state, value1, value2);
    case 3:
        return OnJoystick(code, state, value1, value2);
    case 4:
        return OnOtherInput(code, state, value1, value2);
    default:
        return 0;
    }
}

int32_t InteractionMode::UpdateTree(float dt)
{
    if (IsActive())
    {
        const int32_t code = Update(dt);
        if (code != kModeContinue)
        {
            // The children get no update in this frame, and the queued input is dropped so that it
            // does not reach whatever runs next.
            ClearPendingInput();
            return code;
        }
    }
    for (TypeRef *n = children.head; n; n = n->next)
    {
        InteractionMode *child = ModeOf(n);
        const int32_t code = child->UpdateTree(dt);
        // The first child that stops also ends the walk for its later siblings in this frame. Its
        // code goes only to OnCommand: if a child returns 0 and OnCommand gives 1, the result here
        // is 2; if OnCommand gives 3, the caller receives 3, not the child's 0.
        if (code != kModeContinue)
            return OnCommand(child->id, code) == kModePassUp ? kModePassUp : kModeContinue;
    }
    return kModeContinue;
}

int32_t InteractionMode::DrawTree(float dt, int32_t (InteractionMode::*own)(float),
                                  int32_t (InteractionMode::*tree)(float))
{
    if (IsActive())
    {
        // A call through a pointer to a virtual member still dispatches virtually, so passing
        // InteractionMode::Render runs the derived mode's override.
        const int32_t result = (this->*own)(dt);
        if (result != 1)
        {
            ClearPendingInput();
            return result;
        }
    }
    // A child's failure is flattened to 0, whereas the mode's own result above is returned as it
    // was.
    for (TypeRef *n = children.head; n; n = n->next)
        if ((ModeOf(n)->*tree)(dt) != 1)
            return 0;
    return 1;
}

int32_t InteractionMode::RenderTree(float dt)
{
    return DrawTree(dt, &InteractionMode::Render, &InteractionMode::RenderTree);
}

int32_t InteractionMode::PreRenderTree(float dt)
{
    return DrawTree(dt, &InteractionMode::PreRender, &InteractionMode::PreRenderTree);
}

void InteractionMode::SetMenuFolder(const char *menuName)
{
    const char *textures = manager ? manager->texturesFolder : "";
    // snprintf returns the full length wanted, even when it cuts the text, so a result of 1024 or
    // more means it did not fit. With "Textures" and "Pause" the folder is "Textures\Menu\Pause\",
    // 20 characters.
    const int n = std::snprintf(menuFolder, sizeof menuFolder, "%s\\Menu\\%s\\", textures, menuName ? menuName : "");
    if (n < 0 || static_cast<size_t>(n) >= sizeof menuFolder)
    {
        // A cut path would name another folder: keep none.
        menuFolder[0] = '\0';
        ReportError("SetMenuFolder: menu folder too long");
    }
}

int32_t InteractionMode::ReportError(const char *format, ...)
{
    char message[2048];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 2047 characters plus the terminator.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    LogError("ERROR::%s:%s", name, message);
    return 0;
}

void InteractionMode::DisplayText(int32_t x, int32_t y, const char *text, int32_t font, int32_t colour,
                                  int32_t textFlags, int32_t outlineColour, float angle)
{
    if (manager && manager->text)
        manager->text->DisplayText(x, y, text, font, colour, textFlags, outlineColour, angle);
}

void InteractionMode::DisplayNumber(int32_t x, int32_t y, int32_t number, int32_t font, int32_t colour,
                                    int32_t textFlags, int32_t outlineColour)
{
    if (manager && manager->text)
        manager->text->DisplayNumber(x, y, number, font, colour, textFlags, outlineColour);
}

TypeInfo *InteractionModeList::GetType() const { return GetStaticType(); }
TypeInfo *InteractionModeList::GetStaticType() { return &g_stackRecord; }

InteractionMode *InteractionModeList::ModeAt(int32_t index)
{
    // GetTop on an empty stack asks for -1, as does Pop for the mode below a lone one; both rely
    // on getting null here.
    if (index < 0 || index >= count)
        return nullptr;
    return static_cast<InteractionMode *>(GetAt(index));
}

InteractionMode *InteractionModeList::GetTop() { return ModeAt(count - 1); }

// Puts a mode above the current one. An empty stack has nobody to deactivate, so the first push
// depends only on the new mode. If the old top refuses, the new mode is never asked and the list
// stays as it was.
int32_t InteractionModeList::Push(InteractionMode *mode)
{
    Log("Pushing");
    if (InteractionMode *top = GetTop())
    {
        Log("Deactivating");
        if (!top->OnDeactivate())
            return 0;
    }
    Log("Activating");
    if (!mode || !mode->OnActivate())
        return 0;
    return Add(mode);
}

// Replaces the top at the same depth and, unlike Push, needs a mode to be there already. The old
// top leaves the list before the new one is activated, and it is detached, not deleted.
int32_t InteractionModeList::Switch(InteractionMode *mode)
{
    InteractionMode *top = GetTop();
    if (!top || !top->OnDeactivate())
        return 0;
    DetachAt(count - 1);
    if (!mode || !mode->OnActivate())
        return 0;
    return Add(mode);
}

int32_t InteractionModeList::Pop(int32_t reactivate)
{
    InteractionMode *top = GetTop();
    if (!top || !top->OnDeactivate())
        return 0;
    // The mode below is activated while the leaving one is still on the list, so its refusal keeps
    // the list unchanged. With three modes, index 1 is activated and then index 2 is detached.
    // With reactivate 0 the mode below gets no call.
    if (reactivate)
        if (InteractionMode *below = ModeAt(count - 2))
            if (!below->OnActivate())
                return 0;
    DetachAt(count - 1);
    return 1;
}
