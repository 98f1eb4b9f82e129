// The parade route, the haul newspaper's fifth job: the Voodoo truck with
// the float on its trailer drives the parade in the main town past a chain
// of parade points (the level's delivery triggers of "Objects\MG"), one at
// a time, within one countdown; the fee comes at the last point, and the
// profile keeps the money only when the parade was completed.
//
// The parade is the delivery route with the float in place of the cargo:
// a ROUTE to C++ (the hot-dog route's start with the trailer carried, its
// drops, clocks, panels and keys), a GAMEMODE to the run-time records.
#pragma once

#include <cstdint>

#include "modes/Route.h"

constexpr float kParadeFee = 500.0f;
constexpr float kParadeFuel = 1000.0f;
constexpr float kParadeSeconds = 1200.0f;
// The parade's clock at the fuel stop's stage.
constexpr float kParadeStopSeconds = 240.0f;

class MGROUTE : public ROUTE
{
  public:
    MGROUTE(MANAGER *manager, int32_t id, uint32_t flags);
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    void DrawStatus(float dt) override;
    int32_t OnEventTrigger(int32_t index) override;
    int32_t OnTrigger(float value, int32_t entered, int32_t kind, int32_t id) override;
    void EnterGasStation() override;
    // The parade points: the level's delivery triggers.
    static int32_t PointCount();

  protected:
    void StartFirstObjective() override;
    bool CarriesTrailer() const override { return true; }
    float JobFuel() const override { return kParadeFuel; }
    float StageSeconds(int32_t stage) const override;
    void DriverBackIn() override;
    void StampEnded(ResultStamp stamp, bool missions) override;
    void DoneAnswered() override { leaveNow = 1; }
};
