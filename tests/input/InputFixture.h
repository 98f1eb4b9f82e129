// A connected input manager over the scripted device layer, and helpers to
// drain the event queue.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "input/InputManager.h"

struct EventRec
{
    int type, code, state;
    float v1, v2;
    bool operator==(const EventRec &o) const
    {
        return type == o.type && code == o.code && state == o.state && v1 == o.v1 && v2 == o.v2;
    }
};

inline std::ostream &operator<<(std::ostream &os, const EventRec &e)
{
    return os << "{" << e.type << "," << e.code << "," << e.state << "," << e.v1 << "," << e.v2
              << "}";
}

inline std::vector<EventRec> Drain(INPUT_MANAGER &m)
{
    std::vector<EventRec> out;
    INPUT_EVENT e;
    while (m.PopEvent(&e) == INPUT_OK)
        out.push_back({e.deviceType, e.code, e.state, e.value1, e.value2});
    return out;
}

// Only the events of one device type (and, when given, one code).
inline std::vector<EventRec> Only(const std::vector<EventRec> &all, int type, int code = -1)
{
    std::vector<EventRec> out;
    for (const EventRec &e : all)
    {
        if (e.type == type && (code < 0 || e.code == code))
            out.push_back(e);
    }
    return out;
}

class ScriptedInput : public ::testing::Test
{
  protected:
    INPUT_MANAGER manager;

    void SetUp() override
    {
        DiUseScriptedBackend(1);
        MakeDevices();
    }
    // Adds controllers etc. before the devices are made.
    virtual void BeforeDevices() {}
    void MakeDevices()
    {
        BeforeDevices();
        ASSERT_EQ(manager.Connect(nullptr), INPUT_OK);
        ASSERT_EQ(manager.CreateDevices(), INPUT_OK);
        manager.PollDevices(0.01f); // the mouse acquires on its first poll
        Drain(manager);
    }
    void TearDown() override
    {
        manager.Shutdown();
        DiUseScriptedBackend(0);
    }
};
