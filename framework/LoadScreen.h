// The loading screen: a full-screen picture with a progress bar, drawn and
// shown once per loading step outside the frame loop (the loop does not run
// while a mode's activation loads its level). Each screen also has up to ten
// hint lines in the Data folder's Tags.txt.
#pragma once

#include <cstdint>

struct Sprite;
struct Vt2dPath;
struct VnCamera;

constexpr int32_t kLoadScreenSteps = 20;    // steps that fill the bar
constexpr int32_t kLoadScreenHints = 10;    // Block0..Block9
constexpr int32_t kLoadScreenHintSize = 256; // a hint line and its terminator

class LoadScreen
{
  public:
    // The camera of the owner's scene, drawn into and shown.
    VnCamera *camera = nullptr;
    Sprite *image = nullptr;
    Vt2dPath *bar = nullptr;   // the filled part of the bar
    Vt2dPath *frame = nullptr; // the bar's 400 x 20 outline
    int32_t progress = 0;      // 0..20
    int32_t rally = 0;         // the screen's name contains "Rally"
    char hints[kLoadScreenHints][kLoadScreenHintSize] = {};

    explicit LoadScreen(VnCamera *sceneCamera) : camera(sceneCamera) {}
    ~LoadScreen() { Destroy(); }
    LoadScreen(const LoadScreen &) = delete;
    LoadScreen &operator=(const LoadScreen &) = delete;

    // The picture "<Textures>\Loads\<name>", the bar and the hint lines. 1, or
    // 0 with nothing made when the picture cannot be read.
    int32_t Load(const char *screenName);
    // Advances the bar by n steps and shows one frame of the screen. 1.
    int32_t Step(int32_t n);
    // Frees the picture and paths and clears the rest. 0.
    int32_t Destroy();

  private:
    // Destroy without forgetting the camera.
    void Free();
};

// A progress bar of `progress` steps out of 20 (red, 400 x 20 at full) in
// its black frame, its bottom-left corner at (x, y) of the 2D toolkit (y up).
// Nothing at 0 steps. Drawn inside a camera update.
void DrawLoadingBar(Vt2dPath *bar, Vt2dPath *frame, int32_t progress, float x, float y);

// The hint lines of one loading screen: keys Block0..Block9 of the section
// named after the screen in the Tags.txt at tagsPath, each cut to its field
// and empty when the file, section or key is missing.
void ReadLoadScreenHints(const char *tagsPath, const char *screenName,
                         char (&hints)[kLoadScreenHints][kLoadScreenHintSize]);

// The path of Tags.txt (set by the manager; empty: every hint is empty).
void SetTagsFilePath(const char *path);
const char *GetTagsFilePath();
