// A recording mode for the mode stack, the manager's frame step and the game
// flow tests: every call lands in one shared journal, each result can be set.
#pragma once

#include <string>
#include <vector>

#include "framework/InteractionMode.h"

namespace modetest
{
// Entries stay in call order, and modes given the same Journal write into one list, so a test can
// check the order of calls between modes as well as within one.
class Journal
{
  public:
    std::vector<std::string> calls;
    void Add(const std::string &s) { calls.push_back(s); }
    bool Has(const std::string &s) const
    {
        // The whole entry must match, tag included: "a.update" is found where "update" alone is
        // not.
        for (const std::string &c : calls)
            if (c == s)
                return true;
        return false;
    }
    std::string Joined() const
    {
        // A space follows the last entry too, so two calls give "a.activate b.render " and an
        // empty journal gives an empty string.
        std::string all;
        for (const std::string &c : calls)
            all += c + " ";
        return all;
    }
};

class RecordingMode : public InteractionMode
{
  public:
    // Not owned. Note uses it without a null check, so it must be set and outlive the mode's last
    // recorded call.
    Journal *journal;
    std::string tag;
    int32_t activateResult = 1, deactivateResult = 1, inputResult = 0, commandResult = 1;
    int32_t updateResult = kModeContinue, renderResult = 1;
    // When set, the destructor writes true here, so the flag must outlive the mode; null means
    // nobody is watching.
    bool *deleted = nullptr;

    RecordingMode(Journal *j, const std::string &t, uint32_t modeFlags, int32_t modeId = 0, MANAGER *m = nullptr)
        : InteractionMode(m, modeId, modeFlags), journal(j), tag(t)
    {
    }
    ~RecordingMode() override
    {
        if (deleted)
            *deleted = true;
    }
    int32_t OnActivate() override { return Note("activate", activateResult); }
    int32_t OnDeactivate() override { return Note("deactivate", deactivateResult); }
    int32_t OnMouse(int32_t, int32_t, float, float) override { return Note("mouse", inputResult); }
    int32_t OnKey(int32_t, int32_t) override { return Note("key", inputResult); }
    int32_t OnJoystick(int32_t, int32_t, float, float) override { return Note("joystick", inputResult); }
    int32_t OnOtherInput(int32_t, int32_t, float, float) override { return Note("other", inputResult); }
    int32_t OnCommand(int32_t child, int32_t code) override
    {
        // With tag "m", child 3 and code 1 the entry reads "m.command(3,1)".
        return Note("command(" + std::to_string(child) + "," + std::to_string(code) + ")", commandResult);
    }
    int32_t Update(float) override { return Note("update", updateResult); }
    int32_t Render(float) override { return Note("render", renderResult); }
    int32_t PreRender(float) override { return Note("prerender", 1); }
    int32_t OnCollapse() override
    {
        // The result passed here is dropped; the base class decides what the caller gets.
        Note("collapse", 1);
        return InteractionMode::OnCollapse();
    }

  private:
    int32_t Note(const std::string &what, int32_t result)
    {
        journal->Add(tag + "." + what);
        return result;
    }
};
} // namespace modetest
