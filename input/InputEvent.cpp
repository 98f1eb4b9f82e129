#include "input/InputEvent.h"

#include <new>

#include "framework/base/PtrArray.h"

namespace
{

// The queue lives for the whole program; events still queued at exit are
// deleted with it.
struct EventQueue
{
    PtrArray<INPUT_EVENT *> events{kPtrArrayGrowShift};
    ~EventQueue() { Clear(); }

    void Clear()
    {
        for (int32_t i = 0; i < events.count; ++i)
            delete events[i];
        events.count = 0;
        events.RemoveAll();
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
    INPUT_EVENT *event = new (std::nothrow) INPUT_EVENT;
    if (!event)
        return 0;
    event->Set(deviceType, code, 0, state, value1, value2);
    if (g_queue.events.Add(event) == 0)
    {
        delete event;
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
    delete g_queue.events.Extract(0);
    return 1;
}

void InputQueueClear()
{
    g_queue.Clear();
}
