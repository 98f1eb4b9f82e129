// The sniper job's files and the hotel district (Level2). The district is
// a quarter of 3 x 3 blocks laid out as the others; the way through it:
// the rig arrives from the city (Level1) at the south end of the street
// x = 72 heading north, the gun shop's bay (Stopper1) lies ahead on that
// lane; round the corner east along z = 141 the Fed car waits past the FBI
// stop (Trigger1) and leads to the hotel (Trigger0); the hotel is the tower
// of the block north of that street, its elevator on its east face; the
// parking deck is the open block across the street x = 144, its platform
// (Stopper0) on the north lane of the street x = 216, the elevator on the
// parked truck's left. The final mission's Duke (Cars/Start2) and mixer
// (Cars/Start3, DTrigger0) stand on the north street, the exit to the
// construction quarter (Level3) at the east end of the street z = 72.
// In the city: the gun trailer's point (Cars/Trailer1). Also the people of
// the hotel, the pointer, the Duke's driver, the gun trailer Flat3, the sky box,
// the evidence voice and the two clips.
#include <string>
#include <vector>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace qvdata
{
namespace
{
const TownPlan &District()
{
    static const TownPlan town = {kHotelLevel, 3, false};
    return town;
}

struct Spot
{
    const char *level;
    const char *file; // under the level folder
    float x, z, heading;
};

bool Place(Tree &tree, const Spot &s)
{
    return WritePlacementClump(tree, LevelPathOf(s.level, s.file),
                               PlacementMatrix(s.x, GroundHeight(s.x, s.z), s.z, s.heading));
}

bool Box(Tree &tree, const Spot &s)
{
    return WriteTriggerBox(tree, LevelPathOf(s.level, s.file), s.x, GroundHeight(s.x, s.z), s.z, s.heading);
}

// The Fed car's track: from its start east along the lane, a point every
// 2 m, ending 15 points past the hotel's trigger.
std::vector<std::array<float, 3>> FedTrack()
{
    std::vector<std::array<float, 3>> points;
    for (float x = kFedStartX; x <= kHotelTriggerX + 15.0f * kFedTrackStep + 0.01f; x += kFedTrackStep)
        points.push_back({x, GroundHeight(x, kFedLaneZ) + 0.5f, kFedLaneZ});
    return points;
}

// A clip's frames: a dark card with a band that grows.
constexpr int32_t kClipW = 150, kClipH = 110, kClipFramesShort = 24;
void CardFrame(int32_t index, uint8_t *rgb, int32_t width, int32_t height, void *user)
{
    const uint8_t *tint = static_cast<const uint8_t *>(user);
    const int32_t band = (index * width) / kClipFramesShort;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t *d = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
            const bool lit = x < band && y > height / 3 && y < 2 * height / 3;
            d[0] = lit ? tint[0] : 30;
            d[1] = lit ? tint[1] : 30;
            d[2] = lit ? tint[2] : 40;
        }
}
uint8_t g_kellyTint[3] = {220, 180, 60}, g_mariaTint[3] = {90, 200, 230};
void KellyFrame(int32_t i, uint8_t *rgb, int32_t w, int32_t h, void *) { CardFrame(i, rgb, w, h, g_kellyTint); }
void MariaFrame(int32_t i, uint8_t *rgb, int32_t w, int32_t h, void *) { CardFrame(i, rgb, w, h, g_mariaTint); }

bool WriteDistrict(Tree &tree)
{
    TownLots lots;
    lots.towers.push_back({kHotelX0, kHotelZ0, kHotelX1, kHotelZ1, kHotelHeight});
    lots.open.push_back({kDeckX0, kDeckZ0, kDeckX1, kDeckZ1});
    if (!WriteTown(tree, District(), lots))
        return false;
    const char *l2 = kHotelLevel;
    const std::vector<Spot> places = {
        // The links' arrivals: from the city at the south end of x = 72,
        // from the construction quarter on the way back along z = 72.
        {l2, "Objects/Links/Start1.dff", 69.0f, 35.0f, 0.0f},
        {l2, "Objects/Links/Start3.dff", 200.0f, 75.0f, 270.0f},
        // The Fed car; the drive trigger 10 m short of the mixer's start
        // (the Duke's and the mixer's starts are final.cpp's).
        {l2, "Objects/Cars/Start1.dff", kFedStartX, kFedLaneZ, 90.0f},
        {l2, "Objects/DTriggers/DTrigger0.dff", kDukeX + 50.0f, kNorthLaneZ, 90.0f},
        // The parking deck's platform, the gun shop's bay.
        {l2, "Objects/Rails/Stopper0.dff", kPlatformX, kPlatformZ, 0.0f},
        {l2, "Objects/Rails/Stopper1.dff", 69.0f, kGunShopZ, 0.0f},
    };
    for (const Spot &s : places)
        if (!Place(tree, s))
            return false;
    const std::vector<Spot> boxes = {
        {l2, "Objects/Links/Level1.dff", 72.0f, 5.0f, 0.0f},
        {l2, "Objects/Links/Level3.dff", 220.0f, 72.0f, 90.0f},
        {l2, "Objects/Triggers/Trigger0.dff", kHotelTriggerX, 144.0f, 90.0f},
        {l2, "Objects/Triggers/Trigger1.dff", kFedStartX - 12.0f, 144.0f, 90.0f},
    };
    for (const Spot &s : boxes)
        if (!Box(tree, s))
            return false;
    const VnMatrix lift = PlacementMatrix(kElevatorX, GroundHeight(kElevatorX, kElevatorZ), kElevatorZ, 0.0f);
    const std::string folder = LevelPathOf(l2, "Objects/Cars/");
    return WriteElevator(tree, LevelPathOf(l2, "Objects/Elevators/Elevator.dff"), &lift, ElevatorPeople()) &&
           WriteTrack(tree, folder + "Spline1.spl", "Cars1", FedTrack()) &&
           WriteArrowSpline(tree, "MHArrowspline",
                            {{{69.0f, 35.0f}, {69.0f, 141.0f}, {kPlatformX, 141.0f}, {kPlatformX, kPlatformZ}}}) &&
           // The city's gun trailer straight behind the truck's start.
           Place(tree, {"Level1", "Objects/Cars/Trailer1.dff", 64.0f, 69.0f, 90.0f});
}

// The hotel's agents and the witness's stance (the witness's idle and death
// figures, Vada, the gangster's hit, the pointer and the evidence voice are
// the earlier missions' files: rob.cpp, pimpin.cpp).
bool WriteHotelPeople(Tree &tree)
{
    const std::vector<VnRGBA> agent = {VnRGBA{25, 25, 30, 255}, VnRGBA{30, 30, 35, 255}, VnRGBA{200, 160, 130, 255}};
    const std::vector<VnRGBA> witness = {VnRGBA{90, 70, 50, 255}, VnRGBA{200, 200, 190, 255},
                                         VnRGBA{180, 140, 110, 255}};
    const struct
    {
        const char *folder, *file, *anim;
        const std::vector<VnRGBA> *colours;
        FigureMove move;
        float seconds;
    } people[] = {
        {"FBI Idle", "actor", "Idle.anm", &agent, FigureMove::Idle, 2.0f},
        {"FBI Death", "actor", "Death.anm", &agent, FigureMove::Fall, 1.5f},
        {"FBI Stance", "actor", "Stance.anm", &agent, FigureMove::Wave, 1.5f},
        {"Witness Stance", "actor", "Stance.anm", &witness, FigureMove::Wave, 1.5f},
    };
    for (const auto &p : people)
    {
        const std::string folder = std::string("Data/Models/") + p.folder;
        // The person's own "<file>.anm" is the hit's animation.
        const bool own = std::string(p.file) + ".anm" == p.anim;
        if (!WritePerson(tree, folder, p.file, *p.colours, p.move, p.seconds) ||
            (!own && !WriteFigureAnimation(tree, folder + "/" + p.anim, p.move, p.seconds)))
            return false;
    }
    return true;
}
} // namespace

bool WriteSniper(Tree &tree)
{
    if (!WriteDistrict(tree) || !WriteHotelPeople(tree))
        return false;
    // The Duke's cut-scene driver, the gun trailer, the blockers' barrier,
    // the sky box.
    if (!WriteDriver(tree, std::string(kDukeFolder) + "/") ||
        !WriteTrailerVariant(tree, "Data/Models/Trailers/Flat3", {}, {}) ||
        !CopyTreeFile(tree, LevelPath("Objects/Blockers/barrier0.dff"), "Data/Models/Blockers6/barrier0.dff") ||
        !WriteSkyBox(tree, "skybox0"))
        return false;
    return WriteStatusClip(tree, "Kelly_Meet_Us.bik", kClipW, kClipH, kClipFramesShort, 200.0f, KellyFrame) &&
           WriteStatusClip(tree, "Maria Job File.bik", kClipW, kClipH, kClipFramesShort, 260.0f, MariaFrame);
}
} // namespace qvdata
