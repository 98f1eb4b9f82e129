// The time value behind the HUD timers: a total in seconds (may be negative)
// and its split into hours, minutes and seconds, shown as minutes:seconds.
#pragma once

#include <cstddef>
#include <cstdint>

class GameClock
{
  public:
    int32_t hours = 0;
    int32_t minutes = 0;
    double seconds = 0.0; // left after hours and minutes, with the fraction
    double total = 0.0;

    void Set(double totalSeconds);
    void Add(double delta);
    void Subtract(double delta);
    double GetTotal() const { return total; }
    // "m:ss" (or "-m:ss" for a negative total) with the minutes within the
    // hour; always terminated within outSize.
    void Format(char *out, size_t outSize) const;
    template <size_t N> void Format(char (&out)[N]) const { Format(out, N); }

  private:
    void Split();
};
