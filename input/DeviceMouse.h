// The mouse, read by its immediate state: deltas scaled by the speed and
// faded out by the smoothing divisor move a cursor kept within 800 x 600;
// buttons report press, hold, release and a quick re-press.
#pragma once

#include "input/Device.h"

struct MouseReading
{
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t dz = 0;
    uint8_t buttons[4] = {};
};

class DEVICE_MOUSE : public DEVICE
{
  public:
    static constexpr int32_t kScreenWidth = 800;
    static constexpr int32_t kScreenHeight = 600;
    static constexpr float kRepressWindow = 0.25f;

    MouseReading current;
    MouseReading last;
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int32_t wheel = 0;
    float upTimer[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    int32_t pressedSeen[4] = {};
    float speed = 1.0f;
    int32_t smoothing = 0; // 0 = off

    DEVICE_MOUSE() : DEVICE(2) {}
    ~DEVICE_MOUSE() override;

    int32_t Connect(HWND window, DiInput *directInput) override;
    int32_t Disconnect() override;
    int32_t PollDevice(float dt) override;
    void Clear() override;
    int32_t SetOption(int32_t n) override;

    int32_t GetPosition(int32_t *x, int32_t *y) const;
    int32_t SetPosition(int32_t x, int32_t y);
    int32_t GetWheel(int32_t *total) const;
    int32_t SetSpeed(float factor);
    float GetSpeed() const;
    // Cursor to the screen centre, wheel total 0, and one move event.
    int32_t Reset();

  private:
    void QueueMovement();
    void QueueButtons(float dt);
};
