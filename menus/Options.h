// The options screen: the music and effects volumes (heard at once), the
// detail level in three stops (written at once), the training switch and the
// way to the controls screen; everything is written to the settings file
// when the screen is left.
#pragma once

#include "menus/MenuMode.h"

struct Sprite;

// The change operations of the volume and detail sliders (the pause menu
// uses the volume ones too).
void MusicSliderChanged(float value);
void EffectsSliderChanged(float value);
void DetailSliderChanged(float value);

class OPTIONS : public MenuMode
{
  public:
    Sprite *bar = nullptr;        // Menu\Options\Bar
    Sprite *knob = nullptr;       // Menu\Options\Slider
    int32_t training = 0;
    int32_t leaveRequest = 0, controlsRequest = 0;

    OPTIONS(MANAGER *manager, int32_t id, uint32_t flags);
    ~OPTIONS() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t Update(float dt) override;
    int32_t Release() override;

    void Command(int32_t buttonId) override;

  protected:
    void DropRequests() override;

  private:
    void MakeWidgets();
    // [Options] HasTrained, [Display] Detail and the two volumes.
    void WriteSettings() const;
};
