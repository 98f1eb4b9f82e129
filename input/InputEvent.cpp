#include "input/InputEvent.h"

#include <new>

#include "framework/base/PtrArray.h"

namespace
{

// The queue lives for the whole program; events still queued at exit are
// deleted with it. A dropped event waits in the spare list for the next
// append, so that a held key (an event every frame) allocates nothing once
// the queue has been as long as it gets.
struct EventQueue
{
    PtrArray<INPUT_EVENT *> events{kPtrArrayGrowShift};
    PtrArray<INPUT_EVENT *> spare{kPtrArrayGrowShift};
    ~EventQueue() { Clear(); }

    static void DeleteAll(PtrArray<INPUT_EVENT *> &list)
    {
        for (int32_t i = 0; i < list.count; ++i)
            delete list[i];
        list.count = 0;
        list.RemoveAll();
    }
    void Clear()
    {
        DeleteAll(events);
        DeleteAll(spare);
    }
    INPUT_EVENT *Take()
    {
        if (spare.count > 0)
            return spare.Extract(spare.count - 1);
        return new (std::nothrow) INPUT_EVENT;
    }
    void GiveBack(INPUT_EVENT *event)
    {
        if (spare.Add(event) == 0)
            delete event;
    }
};

EventQueue g_queue;

} // namespace

INPUT_EVENT::~INPUT_EVENT() = default;

void INPUT_EVENT::Set(uint8_t type, uint8_t eventCode, uint8_t spareByte, uint8_t eventState,
                      float v1, float v2)
{
    deviceType = type;
    code = eventCode;
    spare = spareByte;
    state = eventState;
    value1 = v1;
    value2 = v2;
}

int InputQueueAppend(uint8_t deviceType, uint8_t code, uint8_t state, float value1, float value2)
{
    INPUT_EVENT *event = g_queue.Take();
    if (!event)
        return 0;
    event->Set(deviceType, code, 0, state, value1, value2);
    if (g_queue.events.Add(event) == 0)
    {
        g_queue.GiveBack(event);
        return 0;
    }
    return 1;
}

int InputQueueCount()
{
    return g_queue.events.count;
}

int InputQueuePeek(INPUT_EVENT *out)
{
    if (g_queue.events.count == 0)
        return 0;
    *out = *g_queue.events[0];
    return 1;
}

int InputQueueDropOldest()
{
    if (g_queue.events.count == 0)
        return 0;
    g_queue.GiveBack(g_queue.events.Extract(0));
    return 1;
}

void InputQueueClear()
{
    g_queue.Clear();
}
