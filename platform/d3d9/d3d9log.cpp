// The call log and failure injection (see d3d9log.h).
#include "platform/d3d9/d3d9log.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Records API calls in one process-wide log and can make chosen calls fail. D3d9LogBegin consults
// the failure rules, stores a record and returns a handle; D3d9LogEnd uses that handle to fill in
// the final result. The query functions search the records by name or index. Failure rules work
// even while logging is off.
struct FailRule
{
    std::string name;
    unsigned skip;
    HRESULT result;
};

struct LogState
{
    bool enabled = false;
    std::vector<D3d9CallRecord> records;
    std::vector<FailRule> rules;
    size_t capacity = 200000;
    size_t dropped = 0;
};

LogState &log()
{
    static LogState state;
    return state;
}

// Each matching rule passed in the scan uses up one skip, and the first with none left fires once
// and is erased. Skip 2 therefore fails the third call. Rules behind the one that fires don't
// count that call.
HRESULT injectedFailure(const char *name)
{
    std::vector<FailRule> &rules = log().rules;
    for (size_t i = 0; i < rules.size(); ++i)
    {
        if (rules[i].name != name)
            continue;
        if (rules[i].skip > 0)
        {
            --rules[i].skip;
            continue;
        }
        const HRESULT hr = rules[i].result;
        rules.erase(rules.begin() + (ptrdiff_t)i);
        return hr;
    }
    return D3D_OK;
}

} // namespace

void D3d9LogEnable(int on)
{
    log().enabled = on != 0;
}
int D3d9LogIsEnabled()
{
    return log().enabled ? 1 : 0;
}

// Pending failure rules go too, while the enabled flag and the capacity stay as set.
void D3d9LogClear()
{
    log().records.clear();
    log().rules.clear();
    log().dropped = 0;
}

size_t D3d9LogCount()
{
    return log().records.size();
}

// The pointer goes into the record vector, so a later logged call or a clear can invalidate it.
const D3d9CallRecord *D3d9LogAt(size_t index)
{
    return index < log().records.size() ? &log().records[index] : nullptr;
}

size_t D3d9LogCountOf(const char *name)
{
    size_t n = 0;
    for (const D3d9CallRecord &r : log().records)
        if (strcmp(r.name, name) == 0)
            ++n;
    return n;
}

const D3d9CallRecord *D3d9LogLast(const char *name)
{
    const std::vector<D3d9CallRecord> &records = log().records;
    for (size_t i = records.size(); i-- > 0;)
        if (strcmp(records[i].name, name) == 0)
            return &records[i];
    return nullptr;
}

// The search includes from, so pass the last hit plus one to continue. No match gives (size_t)-1.
size_t D3d9LogFind(const char *name, size_t from)
{
    const std::vector<D3d9CallRecord> &records = log().records;
    for (size_t i = from; i < records.size(); ++i)
        if (strcmp(records[i].name, name) == 0)
            return i;
    return (size_t)-1;
}

size_t D3d9LogFormat(const D3d9CallRecord *record, char *out, size_t outSize)
{
    if (!out || outSize == 0)
        return 0;
    out[0] = '\0';
    if (!record)
        return 0;
    size_t used = 0;
    auto append = [&](const char *text)
    {
        const size_t len = strlen(text);
        // One byte stays reserved for the terminator, so long text is cut to fit and the return
        // value counts only what was written.
        const size_t room = outSize - 1 - used;
        const size_t n = len < room ? len : room;
        memcpy(out + used, text, n);
        used += n;
        out[used] = '\0';
    };
    append(record->name);
    append("(");
    char chunk[40];
    for (uint32_t i = 0; i < record->argCount && i < D3D9_LOG_MAX_ARGS; ++i)
    {
        snprintf(chunk, sizeof chunk, i ? ", %" PRIu64 : "%" PRIu64, record->args[i]);
        append(chunk);
    }
    snprintf(chunk, sizeof chunk, ") = 0x%08X", (unsigned)record->result);
    append(chunk);
    return used;
}

void D3d9LogSetCapacity(size_t records)
{
    log().capacity = records;
}
size_t D3d9LogDropped()
{
    return log().dropped;
}

void D3d9FailCall(const char *name, unsigned skip, HRESULT result)
{
    if (name)
        log().rules.push_back({name, skip, result});
}

D3d9LoggedCall D3d9LogBegin(const char *name, const void *object, uint32_t argCount,
                            const uint64_t *args)
{
    LogState &s = log();
    // This runs before the enabled check so that rules also count and fire for unlogged calls.
    D3d9LoggedCall call = {(size_t)-1, s.rules.empty() ? D3D_OK : injectedFailure(name)};
    if (!s.enabled)
        return call;
    if (s.records.size() >= s.capacity)
    {
        ++s.dropped;
        return call;
    }
    D3d9CallRecord r = {};
    // Only the pointer is stored, so the name must outlive the record.
    r.name = name;
    r.object = object;
    r.argCount = argCount > D3D9_LOG_MAX_ARGS ? D3D9_LOG_MAX_ARGS : argCount;
    for (uint32_t i = 0; i < r.argCount; ++i)
        r.args[i] = args[i];
    r.result = call.injected;
    // An index stays valid when calls logged before D3d9LogEnd make the vector reallocate; a
    // pointer would not.
    call.index = s.records.size();
    s.records.push_back(r);
    return call;
}

HRESULT D3d9LogEnd(const D3d9LoggedCall &call, HRESULT result)
{
    LogState &s = log();
    // Unlogged calls carry (size_t)-1, which fails this test, and their result just passes
    // through.
    if (call.index < s.records.size())
        s.records[call.index].result = result;
    return result;
}
