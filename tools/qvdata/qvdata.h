// The sample-data generator: writes the installation tree (System, Save and
// Data with its Models, Textures, Levels, Sounds and Video) into a target
// folder. Every module below writes one part of the tree and can be called on
// its own (the tests and the level viewer do); GenerateTree writes all.
//
// Output is a function of the seed alone: no clock, no hash order, no
// uninitialised bytes, so the same seed gives the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

struct VnStream;
struct VpClump;
struct VpGeometry;
struct VnRGBA;
struct VtAnimAnimation;
struct VpTriangle;
struct VnTexture;
struct VpMaterial;
struct VnMatrix;
struct VnFrame;

namespace qvdata
{
// A small deterministic generator of our own (64-bit state, xorshift-multiply
// output): the engine's and libc's random functions are not used, so nothing
// else in the process moves our sequence.
class Rng
{
  public:
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E5ull) {}
    // A generator for one module: the same module gets the same sequence
    // whatever the other modules draw.
    Rng Fork(const char *module) const;
    uint32_t Next();
    float Unit();                         // [0, 1)
    float Range(float lo, float hi);      // [lo, hi)
    int32_t Below(int32_t n);             // [0, n), 0 for n <= 0

  private:
    uint64_t state;
};

// The folder being written, and what has been written into it.
struct Tree
{
    std::string root;     // the target folder, without a trailing separator
    uint64_t seed = 1;
    uint64_t bytes = 0;
    int32_t files = 0;
    std::string error;    // the first failure, empty while all went well
    // Every file written, by its relative path. In the whole tree's run
    // (`oneWriterEach`, set by GenerateTree) a second write of a path fails:
    // each file has one writer. Tests that rewrite their own fixtures leave
    // it clear.
    std::set<std::string> written;
    bool oneWriterEach = false;

    std::string Path(const std::string &relative) const { return root + "/" + relative; }
    // Records the first failure; always false.
    bool Fail(const std::string &why);
};

// ---- Files ------------------------------------------------------------------
bool MakeFolder(Tree &tree, const std::string &relative);
bool WriteBytes(Tree &tree, const std::string &relative, const void *data, size_t size);
bool WriteText(Tree &tree, const std::string &relative, const std::string &text);
// A file of the tree written again under another name (false when it is
// missing or empty).
bool CopyTreeFile(Tree &tree, const std::string &from, const std::string &to);
// Counts a file that a writer of the engine or a library has just made.
bool CountFile(Tree &tree, const std::string &relative);

// ---- The engine the writers run on (recording device; the world,
// collision, skin, material-effects, animation, spline and user-data
// plug-ins; BMP and PNG formats). Started once per process. ----------------------
bool StartEngine();
void StopEngine();

// ---- Pictures (textures.cpp) ---------------------------------------------------
// An RGBA picture painted by the generator, rows from the top.
struct Picture
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    uint8_t *At(int32_t x, int32_t y) { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    void Set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
};
Picture MakePicture(int32_t width, int32_t height);

// The surface kinds of the level, one texture each.
enum SurfaceKind : int32_t
{
    kAsphalt,
    kConcrete,
    kBrick,
    kGlass,
    kGrass,
    kRoadLines,
    kKerb,
    kRoof,
    kSurfaceKinds
};
const char *SurfaceTextureName(SurfaceKind kind);
Picture PaintSurface(SurfaceKind kind, Rng &rng);

// The environment map of the vehicles' paint: a sphere map of sky over
// ground, kEnvTextureSize square, named kEnvTextureName. It lies in the
// level's dictionary (found while a level is loaded) and in Textures/ as a
// PNG (found along the Textures image path).
extern const char *const kEnvTextureName;
constexpr int32_t kEnvTextureSize = 128;
// The tractor's and the box trailer's paint: a plain picture of
// kPaintTextureSize square named kPaintTextureName, found like the
// environment map; their materials' colours tint it.
extern const char *const kPaintTextureName;
constexpr int32_t kPaintTextureSize = 16;
Picture PaintPaint();
// How strongly the paint reflects it.
constexpr float kPaintEnvCoefficient = 0.45f;
Picture PaintEnvironment();
// A texture of the picture, named; null on failure.
VnTexture *PictureTexture(const Picture &picture, const char *name);

// The gun sight's overlays, Textures/particles/<name>.png: "crosshairs" and
// "snapshot" are kOverlaySize square with the screen's 800 x 600 in their
// top-left corner (clear where the view shows through); "lockedon" and
// "inrange" are kIconSize square icons.
constexpr int32_t kOverlaySize = 1024, kIconSize = 64, kMirrorSize = 256;
struct Overlay
{
    const char *name;
    int32_t size;
    Picture (*paint)();
};
const std::vector<Overlay> &Overlays();

// Writes a picture through the engine's BMP or PNG writer (by the extension).
bool WritePicture(Tree &tree, const std::string &relative, const Picture &picture);
// Textures/Cursors/cursor0.png, Textures/Loads/*, Textures/Menu/*, the
// surface textures and the environment map as PNG files under Textures/,
// and the overlays under Textures/particles/.
bool WritePictures(Tree &tree);
// The particle kinds' 22 textures under Textures/particles/ (particles.cpp).
const std::vector<std::string> &ParticleTextureNames();
bool WriteParticleTextures(Tree &tree);
// The sun's, the lens flare's and the skid marks' five textures there (lights.cpp).
bool WriteLightTextures(Tree &tree);

// ---- Fonts (fonts.cpp) ---------------------------------------------------------
constexpr int32_t kFontCount = 7;
constexpr int32_t kFontFirstCode = 32;
constexpr int32_t kFontLastCode = 126;
// The name Fonts.ini gives font i ("Font<i>"'s File value).
std::string FontName(int32_t index);
// Data/Fonts.ini, Textures/Fonts/<name>.met and its bitmap and mask,
// Textures/Fonts/Carrot.bmp and CarrotA.bmp.
bool WriteFonts(Tree &tree);
// Paints text into a picture with the fonts' glyph table, each dot `scale`
// pixels, the top-left of the first glyph at (x, y) (glyphs 6 dots apart);
// clipped to the picture. The x after the last glyph.
int32_t PaintText(Picture &p, int32_t x, int32_t y, const std::string &text, int32_t scale, uint8_t r, uint8_t g,
                  uint8_t b);
// Width in pixels of a text PaintText paints.
inline int32_t TextWidth(const std::string &text, int32_t scale) { return int32_t(text.size()) * 6 * scale; }

// ---- Menu pictures (menus.cpp) ---------------------------------------------------
// The front end's pictures under Data/Textures/Menu: the splash's title and
// information screens, the start menu, the main menu with its three
// newspapers and name entry, the options screen with its widgets, the
// credits, the controls screen's two pages with their buttons, and the
// pause panel with its slider track and knob. Each says in large letters
// which screen it is.
bool WriteMenuPictures(Tree &tree);
// The five columns of a glyph of the fonts' 5 x 7 table (bit 0 the top row);
// a space for codes outside it.
const uint8_t *GlyphColumns(char c);

// ---- Settings files (config.cpp) -----------------------------------------------
constexpr int32_t kCameraCount = 57;  // Camera0 .. Camera56
bool WriteTags(Tree &tree);            // Data/Tags.txt
bool WriteSharedLevelFiles(Tree &tree); // Data/Levels/Level.dat and Surfaces.dat
bool WriteCameraIni(Tree &tree);       // System/camera.ini
// The text of a level's Level.dat (also the shared one).
std::string LevelDatText(int32_t clip, const uint8_t clear[3], bool fog);

// ---- Sounds and the clip (sounds.cpp) -------------------------------------------
struct StationInfo
{
    const char *folder;
    bool numbered;  // songs named song<i>.3rm, else any name
    int32_t songs;
};
const std::vector<StationInfo> &Stations();
// The vehicles' sounds under Sounds/Car/: a WAV, or a one-layer model
// ".smx" over a WAV of its stem.
struct CarSound
{
    const char *name;
    double hz, seconds, noise;
    bool loop;
};
const std::vector<CarSound> &CarSounds();
// The engine models written under Sounds/Car/<name>/engine.smx.
const std::vector<std::string> &EngineModels();
constexpr int32_t kEngineLayers = 4;
bool WriteSounds(Tree &tree);
// A short falling tone under a fast decay as a mono WAV (a blip, a beep).
bool WriteBlipWav(Tree &tree, const std::string &relative, double hz, double seconds, double noise, Rng &rng);
// The story clips (driverlog.cpp): Video/Swamp.bik, Office.bik, FBI.bik,
// ZodeJail.bik, VezudJail.bik and "Fed Death.bik", each kClipFrames frames of
// kClipWidth x kClipHeight (drawn unscaled at (0, 0)) with a tone: a title
// card with the clip's name and a square moving across it.
constexpr int32_t kClipWidth = 800, kClipHeight = 600, kClipFrames = 30, kClipFps = 12;
bool WriteStoryClips(Tree &tree);
// The driver's log book's pages, maps, notes, story sheets, inspection
// pictures, air map, plane and buttons under Data/Textures/Menu/DRIVERLOG.
bool WriteDriverLogPictures(Tree &tree);

// ---- Chunks (chunks.cpp) ------------------------------------------------------
// Bytes made by the engine's own stream writers: `write` gets a memory
// stream and returns whether it wrote; empty on failure.
using Bytes = std::vector<uint8_t>;
Bytes StreamBytes(bool (*write)(VnStream *stream, const void *user), const void *user);
// A chunk: its header (stamped with the library version) and body.
Bytes Chunk(uint32_t type, const Bytes &body);
// A struct chunk of 32-bit words, written as the engine writes them.
Bytes WordStruct(const std::vector<uint32_t> &words);
uint32_t RealBits(float value);
void Append(Bytes &to, const Bytes &more);

// ---- The level (level.cpp) -------------------------------------------------------
// The level folder under Data/Levels: the name the job and mission modes load
// the town by. Every file of the level is written under LevelPath.
extern const char *const kLevelName;
// "Data/Levels/<level>/" followed by `inside` (LevelPath: the town's).
std::string LevelPath(const std::string &inside);
std::string LevelPathOf(const std::string &level, const std::string &inside);
// The town: kBlocks x kBlocks blocks; street centre lines every kPitch
// metres from 0 (both axes), the roadway kHalfStreet either side of a line;
// sidewalks kSidewalk wide and kKerbHeight high round every block.
constexpr int32_t kBlocks = 4;
constexpr float kPitch = 72.0f, kHalfStreet = 8.0f, kSidewalk = 3.0f, kKerbHeight = 0.15f;
// The town's square: out to the far edges of its outer streets.
constexpr float kTownMin = -kHalfStreet, kTownMax = kBlocks * kPitch + kHalfStreet;
// The highway loop's centre line: a square kHighwayOffset outside the town,
// its deck kHighwayLift above the ground; ramps lead up from the middle
// street of each side.
constexpr float kHighwayOffset = 44.0f, kHighwayHalfWidth = 7.0f, kHighwayLift = 4.0f;
// Sectors hold at most this many triangles.
constexpr int32_t kSectorTriangles = 1500;
// The gentle rise and fall of the ground under the whole level.
float GroundHeight(float x, float z);
// A town the generator lays out, as the town above with `blocks` a side:
// its level folder and whether the highway loop rings it.
struct TownPlan
{
    const char *level;
    int32_t blocks;
    bool highway;
    // The level's Objects/Cars/Spline0.spl is another writer's (the start
    // points still follow the ring).
    bool ownCarsTrack = false;
};
// The main town (kLevelName, kBlocks, the highway) and the smaller quarter
// of the construction sites ("Level3", 3 x 3 blocks, no highway).
const TownPlan &MainTown();
const TownPlan &ConstructionQuarter();
// "Data/Levels/<town's level>/" followed by `inside`.
std::string LevelPath(const TownPlan &town, const std::string &inside);
// The far edge of the town's last street.
float TownMax(const TownPlan &town);
// The traffic track: points on the right-hand lane of the inner ring road
// of a town `blocks` a side.
std::vector<std::array<float, 3>> TrafficPoints(int32_t blocks = kBlocks);
// The highway track: points on the deck's right-hand lane, round the loop.
std::vector<std::array<float, 3>> HighwayPoints();
// The computer-driven cars' tracks: the ring road's inner lane driven the
// other way round (Spline1), the deck's right-hand lane (Spline2); points a
// metre or so apart, the corners rounded.
std::vector<std::array<float, 3>> OppositeRingPoints();
std::vector<std::array<float, 3>> DeckPoints();

// The level's world is laid out as a world chunk of the chunks below, which
// the engine's reader makes a world of; the engine's writer writes the file.
// A plane-sector chunk, {type, value, left is a sector, right is a sector,
// left value, right value}, without its children.
Bytes PlaneSectorHead(int32_t axisOffset, float value, bool leftIsSector, bool rightIsSector, float leftValue,
                      float rightValue);
// A world-sector chunk in the level's format (positions, normals, prelit
// colours, one texture set): the 44-byte record with the box of the
// vertices, the arrays, triangles as {v0, v1, v2, material}, then the
// extension chunk holding `extension`.
struct SectorVertex
{
    float p[3], n[3], uv[2];
    uint8_t shade;
};
Bytes WorldSectorChunk(const std::vector<SectorVertex> &vertices, const std::vector<VpTriangle> &triangles,
                       const Bytes &extension);
// A town's Level.dat, World.txd (the surface textures and the environment
// map), world.bsp (with a collision tree per sector), the vehicles' track and
// start (Objects/Cars), and with the highway the traffic tracks.
bool WriteTown(Tree &tree, const TownPlan &town);
// A town's own lots: towers {x0, z0, x1, z1, height} and open ground {x0,
// z0, x1, z1}; the seed's buildings that overlap either are left out.
struct TownLots
{
    std::vector<std::array<float, 5>> towers;
    std::vector<std::array<float, 4>> open;
};
bool WriteTown(Tree &tree, const TownPlan &town, const TownLots &own);
// The main town.
bool WriteLevel(Tree &tree);
// The town's buildings of the seed (with its own lots): each lot's {x0, z0,
// x1, z1}.
std::vector<std::array<float, 4>> TownBuildings(const TownPlan &town, uint64_t seed, const TownLots &own = {});
// A flat walled lot (the driving school's yard): its corners, the x of its
// painted lane edges, its wall's height, and the vehicles' track round it
// (the start on its first point, facing the second).
struct YardPlan
{
    float x0, z0, x1, z1;
    std::vector<float> laneEdges;
    float wallHeight;
    std::vector<std::array<float, 3>> track;
};
// Level.dat, World.txd and world.bsp of the yard, Objects/Cars/Spline0.spl
// and Start0.dff, in "Data/Levels/<level>/".
bool WriteYardLevel(Tree &tree, const std::string &level, const YardPlan &yard);
// A closed spline through the points as an ".spl" file of the engine's
// spline writer, named.
bool WriteTrack(Tree &tree, const std::string &relative, const char *name,
                const std::vector<std::array<float, 3>> &track);

// ---- Models (models.cpp) ------------------------------------------------------
// A material of the colour that answers ambient and directional light in
// full (surface properties 1, 1, 1): every generated material is one, so a
// lit model is never drawn black. Null on failure.
VpMaterial *LitMaterial(const VnRGBA &colour);
// Gives a filled geometry one material per colour, its bounding sphere and
// its mesh; destroys it and returns null on failure.
VpGeometry *FinishGeometry(VpGeometry *geometry, const std::vector<VnRGBA> &paints);
// An empty clump with its root frame, or null.
VpClump *ClumpWithFrame();
// The animation chunk the animation toolkit's writer makes; empty on failure.
Bytes AnimationBytes(const VtAnimAnimation *anim);
// Names a frame as the vehicles look their parts up: a "name" string in its
// user data.
bool NameFrame(VnFrame *frame, const char *name);
// The clump chunk the engine's clump writer makes; empty on failure.
Bytes ClumpBytes(VpClump *clump);
// A plain object of the level: a prop model written as
// LevelPath("Objects/<file>.dff") whose root frame places it on the town's
// streets, heading degrees about the vertical, lift above the ground there
// (the sidewalks' kerb height or the road's 0).
struct LevelObject
{
    const char *file;
    const char *model; // bench, bin, barrier or crate
    float x, z, heading, lift;
};
const std::vector<LevelObject> &LevelObjects();
// The barriers of the level's blocker folders (file "HQ/barrier0" is
// LevelPath("Objects/HQ/barrier0.dff")): Objects/HQ, Blockers and Blockers2.
const std::vector<LevelObject> &BlockerObjects();
// The tractor unit's folder (its Car.dff and Car.dat), the modes' default
// truck.
constexpr const char *kTractorFolder = "Data/Models/Trucks/Truck";
// A shop front 26 units wide and 10 high with glass panes, its frame's
// at-axis out of the front: the model the test card and the viewer blow up.
constexpr const char *kStorefrontModel = "Data/Models/Props/storefront.dff";
// Where the tractor's origin lies in its layout from the road under its
// front axle (z forward): the middle of its height, midway between the
// front and the first rear axle.
constexpr float kTractorOriginY = 1.75f, kTractorOriginZ = -1.8f;
constexpr float kTractorWidth = 2.2f;
constexpr float kTractorWheelRadius = 0.55f, kTractorWheelHalfWidth = 0.16f;
// The hitch plate's height above the road.
constexpr float kHitchHeight = 1.7f;
// The box trailer (kTrailerFolder): its origin in the middle of its
// height above the road, its hitch ahead of the origin, its wheels.
constexpr const char *kTrailerFolder = "Data/Models/Trailers/BoxTrailer";
constexpr float kTrailerOriginY = 2.0f, kTrailerHitchZ = 5.5f, kTrailerWheelRadius = 0.55f;
// The flatbed with its three cargo pieces, likewise.
constexpr const char *kFlatFolder = "Data/Models/Trailers/Flat2";
constexpr float kFlatOriginY = 1.75f;
// The beer trailer: the box trailer's shape with rear doors that its
// "Trailer.anm" opens in 1 s.
constexpr const char *kBeerFolder = "Data/Models/Trailers/Beer";
// How far the trailer point lies behind the tractor's start.
constexpr float kTrailerPointBehind = 8.0f;
// The objects (LevelObjects, BlockerObjects), the sky boxes (Models/Skybox/Day and skybox6),
// the guidance arrow (Models/Arrow.dff), the tractor unit (kTractorFolder) and the trailers
// (kTrailerFolder, kFlatFolder, kBeerFolder: their Trailer.dff and Trailer.dat).
bool WriteModels(Tree &tree);
// A tractor of the generated layout in `folder` (Car.dff and Car.dat), less
// the parts named in `without`, with a box part for each name in `extra`
// (the paint not mirrored): fixtures of the tractor's branches.
bool WriteTractorVariant(Tree &tree, const std::string &folder, const std::vector<std::string> &without,
                         const std::vector<std::string> &extra = {});

// A truck of the generated tractor's layout in `folder` (Car.dff and
// Car.dat), less the parts named in `without`, with the boxes of `extra`
// (positions in the model frame, whose origin is kTractorOrigin), its paint
// mirroring `env` when given; `finish` (when given) changes the clump
// before it is written; a `topSpeed` above 0 (mph) in place of the
// tractor's.
struct ModelBox;
bool WriteTruck(Tree &tree, const std::string &folder, const std::vector<std::string> &without,
                const std::vector<ModelBox> &extra, VnTexture *env, bool (*finish)(VpClump *clump), float topSpeed);
// The other trucks of the modes' truck choice (trucks.cpp): "Mixer" with
// its drum, the atomic "Tank" on a frame of its own, and a top speed of
// kMixerTopSpeed (its data file's), and "Duke" with the
// driver figure seated in its cab and the figure's "car.anm".
constexpr const char *kMixerFolder = "Data/Models/Trucks/Mixer";
constexpr float kMixerTopSpeed = 28.0f;
constexpr const char *kDukeFolder = "Data/Models/Trucks/Duke";
bool WriteTrucks(Tree &tree);
// A trailer of the box trailer's shape in `folder` (Trailer.dff and
// Trailer.dat) with further boxes (positions from the road, paints 0..5:
// white, tyre, glass, steel, yellow, wood) added before and after its own
// parts; the model reader lists atomics in the reverse of that order.
bool WriteTrailerVariant(Tree &tree, const std::string &folder, const std::vector<ModelBox> &before,
                         const std::vector<ModelBox> &after);
// Models/Skybox/<name>/SkyBox.dff and its turning SkyBox.anm.
bool WriteSkyBox(Tree &tree, const std::string &name);

// A root-frame placement: at (x, y, z), turned `heading` degrees about y.
VnMatrix PlacementMatrix(float x, float y, float z, float heading);
// A placement: a one-frame clump, one small atomic on its root frame.
bool WritePlacementClump(Tree &tree, const std::string &relative, const VnMatrix &place);
// One box of a box model: its named frame at `at` under the root, the box
// centred on that frame with the half extents, painted in paints[paint].
struct ModelBox
{
    const char *name;
    float at[3];
    float half[3];
    uint16_t paint;
};
// A clump of one atomic per box, in the order given, written to `relative`;
// with `animated` the frames are the nodes of a hierarchy (ids from 1);
// `place` the root's matrix (null: at the origin).
bool WriteBoxModel(Tree &tree, const std::string &relative, const std::vector<ModelBox> &boxes,
                   const std::vector<VnRGBA> &paints, bool animated, const VnMatrix *place);
// A tyre across x on its named frame: its bounding sphere is its radius.
struct ModelTyre
{
    const char *name;
    float at[3];
    float radius, halfWidth;
    uint16_t paint;
};
// A clump of the tyres and then the boxes, each its own atomic; with `env`
// the parts in paint 0 mirror it.
bool WriteBoxTyreModel(Tree &tree, const std::string &relative, const std::vector<ModelBox> &boxes,
                       const std::vector<ModelTyre> &tyres, const std::vector<VnRGBA> &paints,
                       VnTexture *env = nullptr);

// ---- Cars (cars.cpp) --------------------------------------------------------------
// The two car models the truck choices name (kCarFolders: their Car.dff and
// Car.dat), laid out as the car reads them.
constexpr const char *kCarFolders[2] = {"Data/Models/Trucks/Man-o-War", "Data/Models/Trucks/Fed"};
// The car's layout: its origin kCarRideHeight above the tyres' bottoms.
constexpr float kCarRideHeight = 1.0f, kCarTyreRadius = 0.35f, kCarTyreHalfWidth = 0.12f;
constexpr float kCarFrontAxleZ = 1.25f, kCarRearAxleZ = -1.45f, kCarTrackX = 0.75f;
constexpr float kCarMass = 100.0f, kCarSpring = 12000.0f, kCarDamping = 750.0f;
bool WriteCars(Tree &tree);
// The generated cars' data file, and a car of their layout in `folder`
// less the parts named in `without`, with the data file given: fixtures of
// the car's branches.
std::string CarDatText();
bool WriteCarVariant(Tree &tree, const std::string &folder, const std::vector<std::string> &without,
                     const std::string &dat);
// A car of that layout in `folder` with the data file given: its parts
// `scaleX` as wide, its wheels `trackX` either side, and the boxes of
// `extra` (in the car's frame, paints 0..4: body, tyre, glass, steel,
// skin) after its own.
bool WriteCarShape(Tree &tree, const std::string &folder, const VnRGBA &paint, float scaleX, float trackX,
                   const std::vector<ModelBox> &extra, const std::string &dat);
// The town's [CheckPoints] section: the time limits of the cars' checkpoints.
std::string CarCheckPointsText();

// A node of an animation that turns it about one axis: its rest position
// in its parent and the turn at the end.
struct NodeTurn
{
    float at[3];
    float degrees;
};
// Two keys a node: at rest at 0, turned about axis 0 (x), 1 (y) or 2 (z)
// at `duration`.
bool WriteTurnAnimation(Tree &tree, const std::string &relative, const std::vector<NodeTurn> &nodes, int32_t axis,
                        float duration);
// A box atomic on a new frame named `name` under the clump's root, at `at`.
bool AddBoxAtomic(VpClump *clump, const char *name, const float at[3], const float half[3], const VnRGBA &paint);
// The same, handed to `finish` (user data, lights, delta targets) before it
// is written; a finish that returns false fails the file. A box's name may
// give its frame's name array more strings, split at '|'.
using ModelFinish = std::function<bool(VpClump *clump)>;
bool WriteBoxModel(Tree &tree, const std::string &relative, const std::vector<ModelBox> &boxes,
                   const std::vector<VnRGBA> &paints, bool animated, const VnMatrix *place, const ModelFinish &finish);
bool WriteBoxTyreModel(Tree &tree, const std::string &relative, const std::vector<ModelBox> &boxes,
                       const std::vector<ModelTyre> &tyres, const std::vector<VnRGBA> &paints, VnTexture *env,
                       const ModelFinish &finish);

// ---- The mission vehicles (minivehicles.cpp) ----------------------------------------
// The forklift (its tyres, "ForkHand", the seated driver and his three
// animations, Car.dat and LOD.dff) and the motorcycle "Bike1" (its two
// tyres, "Glass", the rider, kBikeAtomics atomics, the five rider
// animations), and their starts in the town: Start5 in the yard inside the
// highway's corner, Start6 on the street along z = 144 facing +x.
constexpr const char *kForkFolder = "Data/Models/Trucks/Fork";
constexpr const char *kBikeFolder = "Data/Models/Trucks/Bike1";
constexpr int32_t kBikeAtomics = 46;
constexpr float kForkStartX = -24.0f, kForkStartZ = -24.0f;
constexpr float kBikeStartX = 40.0f, kBikeStartZ = 140.0f;
std::string ForkDatText();
std::string BikeDatText();
bool WriteMiniVehicles(Tree &tree);

// ---- Triggers (triggers.cpp) ---------------------------------------------------
// Where a trigger's file stands in the town: on the ground at (x, z), its
// root turned `heading` degrees about y.
struct TriggerPlace
{
    const char *file; // under LevelPath
    float x, z, heading;
};
// The level's trigger files: the drops of the hot-dog route, the gas
// stops, the weigh-station scale and the generic triggers.
const std::vector<TriggerPlace> &TriggerPlaces();
// The generic trigger boxes span a street: kTriggerSpan across, this high
// and this thick along the road.
constexpr float kTriggerSpan = 16.0f, kTriggerHeight = 4.0f, kTriggerDepth = 1.0f;
// The gas stop's pad (8 x 0.1 x 12) and the scale's plate (16 x 0.1 x 4).
constexpr float kGasPadHalf[3] = {4.0f, 0.05f, 6.0f};
constexpr float kScalePlateHalf[3] = {8.0f, 0.05f, 2.0f};
// The drop marker, Models/Triggers/DTrigger.dff and DTrigger.anm under
// `modelsFolder` ("Data/Models").
bool WriteDropMarker(Tree &tree, const std::string &modelsFolder);
// Models/Triggers/GasStop.dff: the canopy (atomic 0) and the pad (atomic 1),
// or with `padOnly` the pad alone.
bool WriteGasStop(Tree &tree, const std::string &relative, bool padOnly);
// A generic trigger: a box of real triangles spanning the street.
bool WriteTriggerBox(Tree &tree, const std::string &relative, float x, float y, float z, float heading);
// A guide spline "Data/Levels/Splines/<name>.spl" through the legs' corners
// (x, z), a point every 4 m, 0.5 over the ground.
using SplineLeg = std::vector<std::array<float, 2>>;
bool WriteArrowSpline(Tree &tree, const char *name, const std::vector<SplineLeg> &legs);
// A vehicle folder's driver: "Finish.dff" with "Exit.anm" and "Enter.anm".
bool WriteDriver(Tree &tree, const std::string &folder);
// A clip of the status frame "Data/Video/<name>" (12 frames a second, a
// tone of `hz`), its frames drawn by `frame`.
bool WriteStatusClip(Tree &tree, const std::string &name, int32_t width, int32_t height, int32_t frames, float hz,
                     void (*frame)(int32_t, uint8_t *, int32_t, int32_t, void *));
// The stolen-car mission's files in the city quarter and the train yard.
bool WriteZode(Tree &tree);
// The last story mission's files downtown (Level3) and at the warehouse
// (Level1), the mixer's scene driver, the men, the agents and skybox1.
bool WriteFinal(Tree &tree);
// The tanker bomb run's files in the main town (bomb.cpp): the gas
// stations DTrigger1..4, the run's start Stopper5, the headquarters'
// Trigger1 and Objects/HQ, the driver's roll out of the Truck, the clues 5
// and 6 and the praise voice.
bool WriteBomb(Tree &tree);
// A placement of a level: "<level>/<file>" at (x, z) on the ground, `lift`
// above it, turned to `heading`.
struct LevelSpot
{
    const char *level;
    std::string file;
    float x, z, heading;
    float lift = 0.0f;
};
bool PlaceLevelSpot(Tree &tree, const LevelSpot &s);
// The casino mission's files in the city quarter and the casino district.
bool WriteRob(Tree &tree);
// The scale: the plate (atomic 0) and the booth (atomic 1).
bool WriteScale(Tree &tree, const std::string &relative, float x, float y, float z, float heading);
// The kill and clue markers under `modelsFolder`: Triggers/CrossA, CrossB,
// GunIcon and CluePoint (.dff and a 2 s .anm each), two nodes each, of
// distinct shapes and colours.
bool WriteMarkerModels(Tree &tree, const std::string &modelsFolder);
// A stopper "<stem>.dff" over a bay kStopperBayHalf across and along (z):
// as read, atomic 0 the post, 1 the painted lines spanning the bay, 2 and 3
// the two arms across its far end (+z); with fewer `atomics` the first
// ones as read are kept. With `animated` "<stem>.anm" lowers and raises the
// arms over kStopperLoop. `cloned`: laid out for a copy of the cached model
// (the shared stopper), else for the file read as it is.
constexpr float kStopperBayHalf[2] = {4.0f, 15.0f};
constexpr float kStopperLoop = 3.0f;
bool WriteStopper(Tree &tree, const std::string &stem, int32_t atomics, const VnMatrix *place, bool animated,
                  bool cloned);
// Models/Save.dff and Save.anm: three see-through atomics turning in 2 s.
constexpr float kSaveLoop = 2.0f;
bool WriteSavePoint(Tree &tree, const std::string &modelsFolder);
// A lift: its platform and a small atomic for each name (up to four), on
// frames named by their first user-data string.
constexpr float kElevatorHalf = 2.0f;
bool WriteElevator(Tree &tree, const std::string &relative, const VnMatrix *place,
                   const std::vector<std::string> &people);
// "Witness", "WitnessB", "FBIGUY", "VADA".
const std::vector<std::string> &ElevatorPeople();
// The models above, Models/Triggers/Stopper, the level's save point beside
// the sixth level's exit, Levels/Clues/Clue3.dff and the level's lift.
bool WriteMarkerFiles(Tree &tree);
// All of the above into the tree.
bool WriteTriggers(Tree &tree);

// ---- The delivery routes (routes.cpp) -----------------------------------------
constexpr int32_t kRouteDrops = 5;
// A route folder (LevelPath(*town, "Objects/<folder>/")) and its five
// drops (x, z, and the marker's heading: across the way the truck comes),
// in drop order.
struct RoutePlan
{
    const char *folder;
    float drops[kRouteDrops][3];
    const TownPlan *town; // the level the folder lies in
};
const std::vector<RoutePlan> &RoutePlans();
// Where every route's TrailerPoint0.dff stands (x, z): straight behind the
// truck's start, facing as it does.
void RouteTrailerPoint(float out[2]);
// The construction quarter (WriteTown) with Objects/Gas/Gas0.dff, the route folders, the trailers Produce3 (22 crates read as atomics 18 to 39), Box and Canvas,
// the sky boxes skybox3, 5 and 7 and Sounds/Menu/Misc/VizadWitness.wav.
bool WriteRoutes(Tree &tree);

// ---- The long hauls and the parade (hauls.cpp) ------------------------------------
// The quarters Level1, Level5 and Level6 (3 x 3 blocks each), the links
// between the levels with their arrival placements, the destination
// stoppers, the haul trailers' points, the arrow splines under
// Data/Levels/Splines, the trailers Tanker, Produce4, TRTrailer (with
// Tractor.dff) and MGTrailer (with Float.dff), skybox4, the parade's points,
// spectators and the side missions' start and figures in the main town.
bool WriteHauls(Tree &tree);

// ---- The numbers racket (numbers.cpp) ---------------------------------------------
// The course in its order: the drop site's rails (Stopper1, across the lane
// z = 69 east of the start at kNumbersRailsX), the five pick-up points
// (Objects/Shack/Drop0..4) and the courthouse (Objects/DTriggers/DTrigger0)
// up the west lane of the street x = 144; files under the town's level.
struct NumbersSpot
{
    std::string file;
    float x, z, heading;
};
constexpr float kNumbersRailsX = 118.0f;
const std::vector<NumbersSpot> &NumbersCourse();
// The course, the kill markers (Objects/Special/CrossA0, CrossB0, CrossC0)
// and the event boxes (Objects/Events/Event0, Event1) off it, the Vezud
// figure (Models/Vezud/actor.dff, Idle.anm), the voices under
// Sounds/Menu/Misc and Video/"Lost Cargo.bik".
bool WriteNumbers(Tree &tree);

// ---- The pimping job (pimpin.cpp) -------------------------------------------------
// The job's start points under the town's Objects/Pimpin: the two
// motorcycles (Start0, Start1) west of the first hooker and the cab truck
// (Start2) on the eastern street north of the event boxes.
struct PimpinSpot
{
    std::string file;
    float x, z, heading;
};
const std::vector<PimpinSpot> &PimpinCourse();
// The start points, Vezud's stand (Objects/Pimpin/Vezud.dff), the pointer
// (Models/Pointer.dff), the second motorcycle (Trucks/Bike2), the madam's
// and Rocky's figures and the madam's and Rocky's voices.
bool WritePimpin(Tree &tree);
// ---- The sniper job and the hotel district (sniper.cpp) ---------------------------
// The district's level; its hotel tower (lot x0..x1, z0..z1, this high)
// with the elevator on its east face; the open block of the parking deck
// and its platform (a truck parked there heading north has the elevator on
// its left); the gun shop's bay on the arrival's lane x = 69; the Fed car's
// start on the lane z = 141, its track a point every kFedTrackStep, the
// hotel's trigger across that street; the Duke on the north lane.
constexpr const char *kHotelLevel = "Level2";
constexpr float kHotelX0 = 109.0f, kHotelZ0 = 160.0f, kHotelX1 = 130.0f, kHotelZ1 = 200.0f, kHotelHeight = 70.0f;
constexpr float kElevatorX = 132.3f, kElevatorZ = 180.0f;
constexpr float kDeckX0 = 152.0f, kDeckZ0 = 152.0f, kDeckX1 = 208.0f, kDeckZ1 = 208.0f;
constexpr float kPlatformX = 213.0f, kPlatformZ = 180.0f;
constexpr float kGunShopZ = 100.0f;
constexpr float kFedStartX = 100.0f, kFedLaneZ = 141.0f, kFedTrackStep = 2.0f, kHotelTriggerX = 120.0f;
constexpr float kDukeX = 98.0f, kNorthLaneZ = 213.0f;
// The district with its links, starts, rails, triggers, elevator, the
// Fed car's track and the arrow spline MHArrowspline; Level1's gun trailer
// point (Objects/Cars/Trailer1); the hotel's people (Models/FBI Idle, FBI
// Death, FBI Stance, Witness Idle, Witness Death, Witness Stance, Vada,
// Stromboli1/Seg3), Models/Pointer.dff, the Duke's driver (Finish.dff,
// Exit.anm, Enter.anm), Trailers/Flat3,
// Models/Blockers6, skybox0, Sounds/Menu/Misc/KellyEvidence.wav and the
// clips "Kelly_Meet_Us.bik" and "Maria Job File.bik".
bool WriteSniper(Tree &tree);

// ---- The driving school (school.cpp) -----------------------------------------------
// Level0, the yard of the obstacle course (its layout in school.cpp), with its
// start, trailer point, gas stop, six stoppers, three markers, the scale,
// barriers and an event box; Models/Trailers/Trailer; the instructor's
// voices and cb.smx in Sounds/Menu (skybox3 comes with the routes).
bool WriteSchool(Tree &tree);

// ---- The driver actor (actor.cpp) -------------------------------------------------
// Models/Actors/Driver/actor.dff (a skinned body over a hips-spine-head
// hierarchy) and one .anm per name here.
const std::vector<std::string> &ActorAnimations();
bool WriteActor(Tree &tree);
// The driver's clump of actor.dff (the caller destroys it), and a walk of
// `duration` seconds over its hierarchy (null on failure).
VpClump *DriverActorClump();
VtAnimAnimation *DriverWalkAnimation(float duration);

// ---- The cabs (cab.cpp) ---------------------------------------------------------
// The trucks the jobs pick: Tex, Cabover, Zandor, Truck and Swan (a tractor
// of the generated layout where none stands yet), each with the driver of
// its cut-scenes (Finish.dff: the skinned driver with the window atomics
// WinL, WinR, WinF and WinB; Exit.anm and Enter.anm, 2 s each) and its cab
// interior (Interior/Interior.dff with the dash camera frames DCamNear,
// DCamFar, DCamFax and DCamCB, the needles Needle_00 and Needle_01, the
// windscreen WinF and the Wheel; interior_left.anm, interior_right.anm
// and interior.anm).
const std::vector<std::string> &CabTrucks();
bool WriteCabs(Tree &tree);
// The driver's skinned figure and its hierarchy added to a clump, the
// figure's atomic on `seat` (a frame of the clump), its feet there.
bool AddDriverFigure(VpClump *clump, VnFrame *seat);
// The driver's animation of ActorAnimations()[index], written to `relative`.
bool WriteDriverAnimation(Tree &tree, const std::string &relative, size_t index);
// The driver's figure in other colours (legs, torso, head), and the moves
// of its hierarchy: standing, walking (a run when short), waving, and
// falling onto its back (held at the end).
bool AddFigure(VpClump *clump, VnFrame *seat, const std::vector<VnRGBA> &colours);
enum class FigureMove
{
    Idle,
    Walk,
    Wave,
    Fall
};
VtAnimAnimation *FigureAnimation(FigureMove move, float duration);
bool WriteFigureAnimation(Tree &tree, const std::string &relative, FigureMove move, float duration);

// ---- People (people.cpp) --------------------------------------------------------------
// A person of the People models: "<folder>/<name>.dff", the driver's figure
// in the colours given (legs, torso, head), and "<name>.anm" of the move,
// `seconds` long.
bool WritePerson(Tree &tree, const std::string &folder, const std::string &name, const std::vector<VnRGBA> &colours,
                 FigureMove move, float seconds);
// The police officer's three figures in Models/People: Cop_Idle (2 s),
// Cop_Run (0.6 s) and Cop_Death (1.2 s, held lying).
constexpr const char *kPeopleFolder = "Data/Models/People";
bool WriteCopIdle(Tree &tree);
bool WriteCopRun(Tree &tree);
bool WriteCopDeath(Tree &tree);
// The town's standing people: Objects/Pedestrians/Person00..17.dff, each a
// frame 1.0 above a sidewalk (a person stands 1.0 below its marker), turned
// to its heading; and the walking tracks Walk0..2.spl there, closed loops of
// 12 points kPedestrianTrackLift above the sidewalk: Walk0 on the north
// sidewalk of the truck's first straight, Walk1 on its south sidewalk at
// z kWallSidewalkZ beside a building kWallGap off (a run meets its wall),
// Walk2 on the west sidewalk of the second straight.
struct PersonMarker
{
    float x, z, heading;
};
const std::vector<PersonMarker> &PersonMarkers();
constexpr float kPedestrianTrackLift = 0.3f, kWallSidewalkZ = 62.0f, kWallGap = 2.0f;
std::vector<std::vector<std::array<float, 3>>> PedestrianTracks(uint64_t seed);
// Every person: the People folder's, the Hookers, Normal1..4 and Bum2..5
// folders (standing 2 s, dying 1.0 s, the extra move 1.5 s, walking 1 s,
// running 0.6 s), and the town's markers and tracks.
bool WritePeople(Tree &tree);

// ---- The staged people (staged.cpp) ------------------------------------------------
// The parade street's hookers (Objects/Hookers/Hooker0..4.dff), crowds
// (Objects/Crowds/GrndPeep1, GrndPeep2, BalcPeep1, BandPeep1) and balconies
// (Objects/Balcony/RBalcA1, LBalcA1, LBalcA2, CBalcA1, RBalcB1, LBalcB1,
// CBalcB1, and the same six kinds in Objects/Balcony2 east of the crossing),
// and the models they show: Hookers'
// Money0..5.anm come with the people; Models/Crowds/MGCrowd, BalconyCrowd
// and DixieBand (figures bobbing over 2 s); Models/Balcony/<L|C|R>Balc<A|B>
// (.dff and .anm: the fall to the street in 2 s) with their Start and End
// models. A balcony's marker stands kBalconyHeight over the street at z
// kBalconyMarkerZ (over the south kerb), facing the street: a truck in the
// kerb lane drives through its hit box, one at the parade's z = 69 does not.
struct StagedMarker
{
    const char *file;
    float x, z, heading;
    float lift; // above the street (0: a person on the sidewalk)
};
constexpr float kBalconyHeight = 5.0f, kBalconyMarkerZ = 64.5f;
const std::vector<StagedMarker> &HookerMarkers();
const std::vector<StagedMarker> &CrowdMarkers();
const std::vector<StagedMarker> &BalconyMarkers();
// The height of a hooker's or crowd's marker: 1.0 above where it stands.
float StagedMarkerHeight(const StagedMarker &m);
bool WriteStagedPeople(Tree &tree);

// ---- Police (police.cpp) --------------------------------------------------------------
// The police car (Models/Trucks/Cop: Car.dff with its beacons and Car.dat,
// 1.5 wide), the town's police start files (Objects/CopStart: Cop0 parked
// near the west end of the middle street, between the highway ramps, nosed
// toward the eastbound lane, Cop1 on
// the track's second straight at its kerb, RoadBlock0 beside the street
// across the first straight) and the tanker bomb's police track
// Objects/CopStart/Spline0.spl, the truck's cars track copied.
constexpr const char *kCopFolder = "Data/Models/Trucks/Cop";
constexpr float kCopWidth = 1.5f;
struct CopStart
{
    const char *file; // under LevelPath("Objects/CopStart/")
    float x, z, heading;
};
const std::vector<CopStart> &CopStarts();
bool WritePolice(Tree &tree);

// ---- The car carrier and the mobile road blockers (carrier.cpp) ----------------------
// The car carrier (kCarrierFolder: Trailer.dff with its two decks, rails,
// "TRamp", six car slots and four wheels; Trailer.dat; the droppable cars
// Car0..Car4.dff, 1.5 x 1.0 x 4.0 with their origin in the middle of their
// bounds). Its origin lies kCarrierOriginY above the road (the plate's
// height), its "Hitch" frame at the origin's height kCarrierHitchZ ahead.
constexpr const char *kCarrierFolder = "Data/Models/Trailers/Auto";
constexpr float kCarrierOriginY = kHitchHeight, kCarrierHitchZ = 6.0f;
// The town's blockers, LevelPath("Objects/CopBlockers/<file>"): the two
// start points at the kerbs of the truck's first straight and the target on
// its lane, each kBlockerLift above the ground.
struct BlockerPoint
{
    const char *file;
    float x, z, heading;
};
constexpr float kBlockerLift = 0.9f;
const std::vector<BlockerPoint> &BlockerPoints();
bool WriteCarrier(Tree &tree);

// ---- The game mode's own files (hud.cpp) ----------------------------------------
// Textures/Interface/MapFrame, Frame, TextBox and Jewel; the result stamps
// Textures/particles/<stamp>.png (kStampWidth x kStampHeight, each its word
// in the fonts' glyphs and its own colour); the mode's sounds, menu ones in
// Sounds/Menu/, the others and the people's voices in Sounds/ (a .smx a
// one-layer model over its WAV).
constexpr int32_t kStampWidth = 256, kStampHeight = 128;
struct StampInfo
{
    const char *name; // the texture's file name
    const char *word; // what it says
};
const std::vector<StampInfo> &Stamps();
bool WriteHudFiles(Tree &tree);
bool WriteModeSounds(Tree &tree);
// A sound of `folder`: the WAV of the file's stem (a blip of the tone), and
// for a ".smx" name the one-layer model over it.
bool WriteSoundFile(Tree &tree, const std::string &folder, const std::string &file, double hz, double seconds,
                    double noise, bool loop, Rng &rng);
// ---- Props (props.cpp) ------------------------------------------------------------
// The level's props: the point props' cached models (Models/Objects/hydrant,
// cone, bin, hotdogstand) and their placements in the town's Points folder,
// the hot-dog stands, the roof fan and the waving flag of Animations, the
// animated billboard with its numbered textures, the blimp on its spline
// with its sound, the street lamps' lights, the coronas of the lamps and
// the traffic heads, and the chimney's smoke, flame and torch.
struct PropPlace
{
    const char *file; // under LevelPath
    float x, z, heading, lift; // lift: how far above the ground it is placed
};
const std::vector<PropPlace> &PointPlaces();
// A lamp's clump at the placement whose root carries a light per radius,
// in that order: a point light of the radius, or for 0 a directional one.
bool WriteLightClump(Tree &tree, const std::string &relative, const VnMatrix &place, const std::vector<float> &radii);
bool WriteProps(Tree &tree);

// ---- Traffic (traffic.cpp) -------------------------------------------------------
// The town's traffic: the city cars' ring tracks (Objects/UrbanCars
// Urban0..1.spl, points 1 m apart: the outer ring each way), UrbanCars.dat and the parked cars' points (Park00.dff ..) along
// the kerbs; the highway's two carriageways (Objects/InterstateCars
// Spline0/1.spl) with InterstateCars.dat; the tram's loop on the middle
// street (Objects/Trolleys/Tram0.spl); the models Models/UrbanCars
// Urban0..23 and UrbanD0..23, and Models/Trolley/Trolley.dff.
constexpr int32_t kUrbanModelCount = 24;
constexpr int32_t kUrbanTrackCount = 2;
// A closed track round the rectangle (x0, z0)-(x1, z1) with rounded corners
// of `radius`, a point every `step` metres, `lift` above the ground (the
// highway's deck included), anticlockwise seen from above (+x along z0
// first) or the other way.
std::vector<std::array<float, 3>> RingTrack(float x0, float z0, float x1, float z1, float radius, float step,
                                            float lift, bool anticlockwise);
// The city tracks 0..1, the highway tracks 0..1, the tram's loop.
std::vector<std::array<float, 3>> UrbanTrack(int32_t n);
std::vector<std::array<float, 3>> HighwayTrack(int32_t n);
std::vector<std::array<float, 3>> TramTrack();
// The parked cars' places: x, z, heading.
const std::vector<std::array<float, 3>> &ParkedCarPlaces();
bool WriteTraffic(Tree &tree);

// ---- The whole tree (generate.cpp) ---------------------------------------------
// Writes every part into `root` (made when missing). 1 on success; on failure
// tree.error says what failed.
bool GenerateTree(Tree &tree);
} // namespace qvdata
