// The call log of the Direct3D 9 layer and failure injection for tests.
//
// While logging is on, every call on a layer object appends a record: the
// call's name, the object it was made on, up to eight arguments (integers as
// they are, pointers as addresses, floats as their bit patterns) and the
// result. Tests read the records or count calls by name. Failure injection
// makes a chosen call answer a chosen error instead of doing its work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"

constexpr int D3D9_LOG_MAX_ARGS = 8;

struct D3d9CallRecord
{
    const char *name;   // static text, e.g. "SetRenderState"
    const void *object; // the object the call was made on (null for Direct3DCreate9)
    uint32_t argCount;
    uint64_t args[D3D9_LOG_MAX_ARGS];
    HRESULT result; // D3D_OK for calls without a result
};

void D3d9LogEnable(int on);
int D3d9LogIsEnabled();
void D3d9LogClear();                           // also drops the injected failures
size_t D3d9LogCount();                         // records kept
const D3d9CallRecord *D3d9LogAt(size_t index); // null past the end
size_t D3d9LogCountOf(const char *name);       // records with that name
// The last record with that name, or null.
const D3d9CallRecord *D3d9LogLast(const char *name);
// Index of the first record with that name at or after `from`, or (size_t)-1.
size_t D3d9LogFind(const char *name, size_t from);
// "Name(a, b, c) = hr" into out (always terminated); the length written.
size_t D3d9LogFormat(const D3d9CallRecord *record, char *out, size_t outSize);
// The log keeps at most this many records (older ones stay, newer are counted only).
void D3d9LogSetCapacity(size_t records);
size_t D3d9LogDropped();

// The next call named `name` after `skip` further calls of that name answers
// `result` without doing anything. Each rule fires once.
void D3d9FailCall(const char *name, unsigned skip, HRESULT result);

inline uint64_t D3d9ArgFloat(float f)
{
    uint32_t bits;
    __builtin_memcpy(&bits, &f, 4);
    return bits;
}
inline float D3d9ArgAsFloat(uint64_t arg)
{
    uint32_t bits = (uint32_t)arg;
    float f;
    __builtin_memcpy(&f, &bits, 4);
    return f;
}
inline uint64_t D3d9ArgPtr(const void *p)
{
    return (uint64_t)(uintptr_t)p;
}

// Where the layer writes its diagnostic lines (stderr by default; null restores it).
void D3d9SetLogFunction(void (*log)(const char *line));

// For the layer: starts a record; `injected` is the result of an injected
// failure that replaces the call, or D3D_OK. D3d9LogEnd stores the result and
// returns it.
struct D3d9LoggedCall
{
    size_t index; // (size_t)-1 when nothing was recorded
    HRESULT injected;
};
D3d9LoggedCall D3d9LogBegin(const char *name, const void *object, uint32_t argCount,
                            const uint64_t *args);
HRESULT D3d9LogEnd(const D3d9LoggedCall &call, HRESULT result);
