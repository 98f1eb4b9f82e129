// Engine life cycle: order of calls, refusals, registrations, device requests.
#include "core_test_engine.h"

#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/src/plcore/vnstring.h"

using namespace coretest;

namespace
{
void *window = nullptr;  // stands in for the window handle the engine opens on

// The callbacks below append their module number, 1 or 2, at the current count, so a test can read
// back the order in which modules ran. They index without checking: with two modules, two starts
// fill the four places, and further starts need the counts reset first.
struct OrderLog
{
    int opens[4];
    int closes[4];
    int nOpen;
    int nClose;
    // Makes OpenB answer null, which the engine takes as a failed start.
    bool failSecond;
};
// Global because the callbacks are plain functions that receive no test object; SetUp clears it
// for each test.
OrderLog order;

void *OpenA(void *o, VnInt32, VnInt32) { order.opens[order.nOpen++] = 1; return o; }
void *OpenB(void *o, VnInt32, VnInt32)
{
    // Logged before the result is chosen, so a failed attempt counts as an open too.
    order.opens[order.nOpen++] = 2;
    return order.failSecond ? nullptr : o;
}
void *CloseA(void *o, VnInt32, VnInt32) { order.closes[order.nClose++] = 1; return o; }
void *CloseB(void *o, VnInt32, VnInt32) { order.closes[order.nClose++] = 2; return o; }

// The engine's state belongs to the process, not to the fixture, so each test must start from the
// initial state and hand it back. Tests may therefore end in any state and leave the unwinding to
// TearDown.
class Lifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetDriver();
        order = {};
        _vnEngineSetDeviceBlock(TestDeviceBlock());
        // Drops an error nobody has read, which a test would otherwise take for its own.
        TakeError();
    }
    void TearDown() override
    {
        // Unwind whatever the test left.
        if (VnEngineGetState() == vnENGINESTARTED)
            VnEngineStop();
        // A separate test rather than an else: stopping a started engine leaves it opened, so both
        // steps run in turn. Term comes last because it is refused while the engine is open.
        if (VnEngineGetState() == vnENGINEOPENED)
            VnEngineClose();
        VnEngineTerm();
        _vnEngineSetDeviceBlock(nullptr);
        TakeError();
    }
};
} // namespace

TEST_F(Lifecycle, FullCycleAndReopenAfterClose)
{
    ASSERT_TRUE(VnEngineInit(nullptr, 0, 0x800000));
    EXPECT_EQ(VnEngineGetState(), vnENGINEINITED);
    // The second round opens again without another Init, because Close goes back only to the
    // inited state.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(VnEngineOpen(&window));
        EXPECT_EQ(VnEngineGetOpenCount(), 1);
        EXPECT_EQ(VnEngineGetState(), vnENGINEOPENED);
        ASSERT_TRUE(VnEngineStart());
        EXPECT_EQ(VnEngineGetState(), vnENGINESTARTED);
        // Module counts follow Start and Stop, not Open and Close. Seeing 1 again in the second
        // round shows that the first Stop balanced its Start.
        EXPECT_EQ(_vnStreamModuleGetOpenCount(), 1);
        EXPECT_EQ(_vnStringModuleGetOpenCount(), 1);
        EXPECT_TRUE(VnEngineStop());
        EXPECT_EQ(_vnStreamModuleGetOpenCount(), 0);
        EXPECT_EQ(VnEngineGetState(), vnENGINEOPENED);
        ASSERT_TRUE(VnEngineClose());
        EXPECT_EQ(VnEngineGetOpenCount(), 0);
        EXPECT_EQ(VnEngineGetState(), vnENGINEINITED);
        // The tables of the static record still serve after a close.
        EXPECT_EQ(vnInstance->stringFuncs.vnstricmp("ABC", "abc"), 0);
        void *p = vnMalloc(16, 0);
        EXPECT_NE(p, nullptr);
        vnFree(p);
    }
    // One request per round; Init and Close add none of these.
    EXPECT_EQ(Log().requests[vnDEVICEOPEN], 2);
    EXPECT_EQ(Log().requests[vnDEVICEFINALIZESTART], 2);
    EXPECT_TRUE(VnEngineTerm());
    EXPECT_EQ(VnEngineGetState(), vnENGINEINITIALSTATE);
    EXPECT_EQ(VnEngineGetVersion(), 0x36003u);
}

TEST_F(Lifecycle, StandardFunctionsAnswerNoWithoutAnOpenDriver)
{
    // Before the first Open and after a Close, a core wrapper that reaches
    // the table gets 0 instead of a call through a null or stale pointer.
    const auto allAnswerNo = [] {
        for (VnInt32 id = 0; id < vnSTANDARDNUMOFSTANDARD; ++id)
            if (VnEngineStandardCall(id, nullptr, nullptr, 0) != 0)
                return false;
        return true;
    };
    EXPECT_TRUE(allAnswerNo());
    ASSERT_TRUE(VnEngineInit(nullptr, 0, 4096));
    EXPECT_TRUE(allAnswerNo());
    ASSERT_TRUE(VnEngineOpen(&window));
    ASSERT_TRUE(VnEngineClose());
    EXPECT_TRUE(allAnswerNo());
}

TEST_F(Lifecycle, OutOfOrderCallsAreRefused)
{
    EXPECT_FALSE(VnEngineOpen(&window));
    // The engine's own refusals carry plugin ID 0, while the failed device requests in
    // DeviceQueriesAndDefaults carry 1.
    VnError e = TakeError();
    EXPECT_EQ(e.errorCode, vnERRORWRONGSTATE);
    EXPECT_EQ(e.pluginID, 0);
    EXPECT_FALSE(VnEngineStart());
    EXPECT_FALSE(VnEngineStop());
    EXPECT_FALSE(VnEngineClose());
    EXPECT_EQ(VnEngineGetState(), vnENGINEINITIALSTATE);

    ASSERT_TRUE(VnEngineInit(nullptr, 0, 4096));
    // Clears what the refused calls above recorded, so the check after the second Init sees only
    // that call's effect.
    TakeError();
    EXPECT_FALSE(VnEngineInit(nullptr, 0, 4096));
    EXPECT_EQ(TakeError().errorCode, vnERRORCORE);  // nothing recorded
    // The state is right here, so the null argument is what gets reported.
    EXPECT_FALSE(VnEngineOpen(nullptr));
    EXPECT_EQ(TakeError().errorCode, vnERRORNULLARG);
    ASSERT_TRUE(VnEngineOpen(&window));
    // Kept to show that the refused Init further down does not switch the current record.
    VnEngineInstance *heap = vnInstance;
    EXPECT_FALSE(VnEngineOpen(&window));
    EXPECT_EQ(TakeError().errorCode, vnERRORWRONGSTATE);
    EXPECT_EQ(VnEngineGetState(), vnENGINEOPENED);
    EXPECT_FALSE(VnEngineInit(nullptr, 0, 4096));
    EXPECT_EQ(vnInstance, heap);  // the open record stays current
    EXPECT_FALSE(VnEngineTerm());
    EXPECT_EQ(VnEngineGetState(), vnENGINEOPENED);
    EXPECT_FALSE(VnEngineStop());
    ASSERT_TRUE(VnEngineStart());
    EXPECT_FALSE(VnEngineStart());
    EXPECT_FALSE(VnEngineClose());  // a started engine is stopped first
    EXPECT_EQ(VnEngineGetState(), vnENGINESTARTED);
}

TEST_F(Lifecycle, RegistrationsOnlyBetweenInitAndOpen)
{
    EXPECT_LT(VnEngineRegisterPlugin(8, 0x7001, nullptr, nullptr), 0);  // registry not open
    ASSERT_TRUE(VnEngineInit(nullptr, 0, 4096));
    const VnInt32 a = VnEngineRegisterPlugin(5, 0x7001, OpenA, CloseA);
    const VnInt32 b = VnEngineRegisterPlugin(8, 0x7002, OpenB, CloseB);
    ASSERT_GT(a, 0);
    // Block sizes are rounded up: the 5 bytes of the first plugin take 8, so the second starts at
    // a + 8.
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(VnEngineGetPluginOffset(0x7002), b);
    EXPECT_EQ(VnEngineGetPluginOffset(0x7003), -1);
    // A known ID gets its existing offset back and the new size is ignored, yet an error is still
    // recorded.
    EXPECT_EQ(VnEngineRegisterPlugin(4, 0x7001, nullptr, nullptr), a);
    EXPECT_EQ(TakeError().errorCode, vnERRORPLUGINREGISTER);
    // Every core module has its block, in registration order.
    EXPECT_EQ(VnEngineGetPluginOffset(vnIDERRORS), static_cast<VnInt32>(sizeof(VnEngineInstance)));
    EXPECT_LT(VnEngineGetPluginOffset(vnIDERRORS), VnEngineGetPluginOffset(vnIDRESOURCES));
    EXPECT_GE(VnEngineGetPluginOffset(vnIDIMMEDIATEMODULE), 0);

    ASSERT_TRUE(VnEngineOpen(&window));
    // Once the engine is open a new ID gets -1, unlike the repeated one above, which got its old
    // offset.
    EXPECT_EQ(VnEngineRegisterPlugin(4, 0x7004, nullptr, nullptr), -1);
    EXPECT_EQ(TakeError().errorCode, vnERRORPLUGINREGISTER);
    ASSERT_TRUE(VnEngineStart());
    // Asserted rather than expected, because the entries read next are only meaningful if both
    // callbacks ran.
    ASSERT_EQ(order.nOpen, 2);
    EXPECT_EQ(order.opens[0], 1);
    EXPECT_EQ(order.opens[1], 2);
    EXPECT_TRUE(VnEngineStop());
    ASSERT_EQ(order.nClose, 2);
    EXPECT_EQ(order.closes[0], 2);  // last registered closes first
    EXPECT_EQ(order.closes[1], 1);
    ASSERT_TRUE(VnEngineClose());
    ASSERT_TRUE(VnEngineTerm());
    // Term returns the registry to its bare state.
    ASSERT_TRUE(VnEngineInit(nullptr, 0, 4096));
    EXPECT_EQ(VnEngineGetPluginOffset(0x7001), -1);
}

TEST_F(Lifecycle, FailedStartStopsDeviceAndUndoesOpenedModules)
{
    ASSERT_TRUE(VnEngineInit(nullptr, 0, 4096));
    ASSERT_GT(VnEngineRegisterPlugin(4, 0x7001, OpenA, CloseA), 0);
    ASSERT_GT(VnEngineRegisterPlugin(4, 0x7002, OpenB, CloseB), 0);
    // Open still succeeds with this set, since the module callbacks run only in Start. There OpenA
    // succeeds, OpenB returns null, and Start closes the first module again and stops the device.
    order.failSecond = true;
    ASSERT_TRUE(VnEngineOpen(&window));
    EXPECT_FALSE(VnEngineStart());
    EXPECT_EQ(VnEngineGetState(), vnENGINEOPENED);
    EXPECT_EQ(Log().requests[vnDEVICESTOP], 1);
    EXPECT_EQ(order.nClose, 1);  // the failing module's close is not called
    EXPECT_EQ(_vnStreamModuleGetOpenCount(), 0);
    order.failSecond = false;
    order.nOpen = order.nClose = 0;
    // The engine stayed opened, so Start can simply be tried again.
    EXPECT_TRUE(VnEngineStart());
}

TEST_F(Lifecycle, FailedOpenAndCloseLeaveStateAlone)
{
    ASSERT_TRUE(VnEngineInit(nullptr, 0, 4096));
    Log().failOpen = true;
    EXPECT_FALSE(VnEngineOpen(&window));
    EXPECT_EQ(VnEngineGetState(), vnENGINEINITED);
    EXPECT_EQ(VnEngineGetOpenCount(), 0);
    Log().failOpen = false;
    ASSERT_TRUE(VnEngineOpen(&window));
    Log().failClose = true;
    EXPECT_FALSE(VnEngineClose());
    EXPECT_EQ(VnEngineGetState(), vnENGINEOPENED);
    EXPECT_EQ(VnEngineGetOpenCount(), 1);
    // Must be cleared before the test ends: otherwise the Close in TearDown would fail too, Term
    // would be refused, and the next test would find the engine still open.
    Log().failClose = false;
}

TEST_F(Lifecycle, DeviceQueriesAndDefaults)
{
    ASSERT_TRUE(VnEngineInit(nullptr, 0, 4096));
    ASSERT_TRUE(VnEngineOpen(&window));
    // The standard-function table: unset ids answer 0.
    EXPECT_EQ(vnInstance->stdFunc[0](nullptr, nullptr, 0), 0);
    EXPECT_EQ(vnInstance->stdFunc[vnSTANDARDHINTRENDERF2B](nullptr, nullptr, 0), 0);
    // An ID the driver does fill in, in contrast to the two above.
    EXPECT_EQ(VnEngineStandardCall(vnSTANDARDRASTERGETMIPLEVELS, nullptr, nullptr, 0), 1);

    // The driver leaves 13-16 unanswered: one sub-system.
    EXPECT_EQ(VnEngineGetNumSubSystems(), 1);
    VnSubSystemInfo info;
    ASSERT_NE(VnEngineGetSubSystemInfo(&info, 0), nullptr);
    EXPECT_STREQ(info.name, "Only rendering sub system");
    EXPECT_EQ(VnEngineGetSubSystemInfo(&info, 1), nullptr);
    VnError e = TakeError();
    EXPECT_EQ(e.pluginID, 1);
    EXPECT_EQ(e.errorCode, vnERRORDEVICEREQUEST);
    // The single default sub-system can be selected even though the driver does not answer the
    // request.
    EXPECT_TRUE(VnEngineSetSubSystem(0));
    EXPECT_FALSE(VnEngineSetSubSystem(1));
    TakeError();
    // From here the count comes from the driver instead of the default of one.
    Log().answerSubSystems = true;
    EXPECT_EQ(VnEngineGetNumSubSystems(), 2);

    EXPECT_EQ(VnEngineGetNumVideoModes(), 2);
    VnVideoMode mode;
    ASSERT_NE(VnEngineGetVideoModeInfo(&mode, 1), nullptr);
    EXPECT_EQ(mode.width, 800);
    // With two modes the valid indices are 0 and 1, so 2 is the first one refused.
    EXPECT_EQ(VnEngineGetVideoModeInfo(&mode, 2), nullptr);
    TakeError();
    // The mode can be chosen between Open and Start; the same call is refused at the end of this
    // test, once the device runs.
    EXPECT_TRUE(VnEngineSetVideoMode(1));

    // No device before Start.
    EXPECT_FALSE(VnEngineSetFocus(1));
    e = TakeError();
    EXPECT_EQ(e.pluginID, 1);
    EXPECT_EQ(e.errorCode, vnERRORDEVICEREQUEST);
    // Failure is reported as -1 here, not as 0 or false.
    EXPECT_EQ(VnEngineGetTextureMemorySize(), -1);
    TakeError();
    ASSERT_TRUE(VnEngineStart());
    EXPECT_TRUE(VnEngineSetFocus(1));
    EXPECT_EQ(VnEngineGetMaxTextureSize(), 2048);
    EXPECT_EQ(VnEngineGetTextureMemorySize(), 64 << 20);
    EXPECT_FALSE(VnEngineSetVideoMode(0));  // not while the device runs
    TakeError();
}

TEST_F(Lifecycle, ModeWithoutFreeListsAllocatesEachEntry)
{
    int calls = 0;
    // A lambda that captures cannot become a plain function pointer, so the allocator reaches the
    // local count through a static pointer. It is set again on each run because the count lives on
    // the stack.
    static int *counter;
    counter = &calls;
    // The entries are malloc, free, realloc and calloc in that order; only the first one counts.
    VnMemoryFunctions host = {
        [](size_t n, VnUInt32) { ++*counter; return std::malloc(n); },
        [](void *p) { std::free(p); },
        [](void *p, size_t n, VnUInt32) { return std::realloc(p, n); },
        [](size_t c, size_t n, VnUInt32) { return std::calloc(c, n); },
    };
    ASSERT_TRUE(VnEngineInit(&host, vnENGINEINITNOFREELISTS, 4096));
    EXPECT_EQ(VnFreeListGetFlags(), 0u);
    ASSERT_TRUE(VnEngineOpen(&window));
    ASSERT_TRUE(VnEngineStart());
    VnFreeList *list = VnFreeListCreate(24, 8, 0, 0);
    ASSERT_NE(list, nullptr);
    // Read after the list exists, so that its own allocations are left out.
    const int before = calls;
    void *a = vnFreeListAlloc(list, 0);
    void *b = vnFreeListAlloc(list, 0);
    // Each entry costs one host malloc. With blocks of 8 entries, one block could have served
    // both.
    EXPECT_EQ(calls, before + 2);
    vnFreeListFree(list, a);
    vnFreeListFree(list, b);
    VnFreeListDestroy(list);
    EXPECT_TRUE(VnEngineStop());
    EXPECT_TRUE(VnEngineClose());
    // The shutdown is done here rather than in TearDown because Init is refused until Term has
    // run.
    EXPECT_TRUE(VnEngineTerm());
    // Back to the free-list mode for the next tests.
    ASSERT_TRUE(VnEngineInit(nullptr, 0, 4096));
    EXPECT_EQ(VnFreeListGetFlags(), 1u);
}
