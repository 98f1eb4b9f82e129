// Small vector helpers the sun, the flare, the lights and the skid marks
// share.
#pragma once

#include <cmath>

#include "vnsdk/src/plcore/bavector.h"

namespace effectvec
{
inline VnV3d Add(const VnV3d &a, const VnV3d &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline VnV3d Sub(const VnV3d &a, const VnV3d &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline VnV3d Scale(const VnV3d &a, float k)
{
    return {a.x * k, a.y * k, a.z * k};
}
inline float Dot(const VnV3d &a, const VnV3d &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float Length(const VnV3d &a)
{
    return std::sqrt(Dot(a, a));
}
inline VnV3d Cross(const VnV3d &a, const VnV3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The unit vector along a; false (and `out` untouched) when a has no
// finite, non-zero length.
inline bool Normalise(const VnV3d &a, VnV3d *out)
{
    const float n = Length(a);
    if (!(n > 1e-20f) || !std::isfinite(n))
        return false;
    *out = Scale(a, 1.0f / n);
    return true;
}
inline bool Finite(const VnV3d &a)
{
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
} // namespace effectvec
