// Box-filter resampling of 32-bit images in 16.16 fixed point.
#include <cmath>
#include <cstring>

#include "vnsdk/src/baimage.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
// Scales a 32-bit image by averaging the source area that falls under each destination pixel.
// BuildSpans works out, separately for columns and rows, which source pixels are covered and how
// much the two end pixels count. VnImageResample sums the weighted source rows of one destination
// row into a float accumulator and then rounds it to bytes. VnImageCreateResample adds the
// allocation of the result and converts sources of other depths first.
constexpr VnInt64 kOne = 65536;
constexpr float kInvOne = 1.0f / 65536.0f;

// The source pixels one destination column or row covers, with the weights
// of the two partial ends.
struct Span
{
    // Both indices are inclusive.
    VnInt32 first;
    VnInt32 last;
    float firstWeight;
    float lastWeight;
    float inverseLength;   // 1 / ((x1 - x0) / 65536); unused when first == last
};

// Width of one destination pixel in source pixels, times 65536: 3 source pixels onto 2 give 98304,
// which is 1.5. The destination count must not be zero.
VnInt64 Step(VnInt32 source, VnInt32 dest)
{
    return static_cast<VnInt64>(static_cast<float>(source) / static_cast<float>(dest) * 65536.0f);
}

// Destination pixel i covers i * step up to (i + 1) * step - 1. Scaling 3 pixels to 2, pixel 0
// covers 0 to 98303: source 0 with weight 1 and source 1 with about 0.5, inverse length about
// 0.667. Pixel 1 covers 98304 to 196607: source 1 with 0.5 and source 2 with about 1.
void BuildSpans(Span *spans, VnInt32 count, VnInt32 sourceCount)
{
    const VnInt64 step = Step(sourceCount, count);
    for (VnInt32 i = 0; i < count; ++i)
    {
        const VnInt64 x0 = i * step;
        const VnInt64 x1 = x0 + step - 1;
        Span &s = spans[i];
        s.first = static_cast<VnInt32>(x0 >> 16);
        s.last = static_cast<VnInt32>(x1 >> 16);
        // Single-precision steps may round up into the pixel past the edge.
        if (s.last >= sourceCount)
            s.last = sourceCount - 1;
        // Pulling last back to the edge may leave first beyond it, and the loops over the span
        // would then read nothing.
        if (s.first > s.last)
            s.first = s.last;
        s.firstWeight = static_cast<float>((static_cast<VnInt64>(s.first) + 1) * kOne - x0) * kInvOne;
        s.lastWeight = static_cast<float>(x1 - static_cast<VnInt64>(s.last) * kOne) * kInvOne;
        // With a step of 1 both ends coincide, and the fallback avoids a division by zero.
        s.inverseLength = x1 > x0 ? 1.0f / (static_cast<float>(x1 - x0) * kInvOne) : 1.0f;
    }
}

// Not suited to a span of one pixel, where it would return just the start weight; both callers
// handle first == last themselves with full weight.
float Weight(const Span &s, VnInt32 index)
{
    if (index == s.first)
        return s.firstWeight;
    if (index == s.last)
        return s.lastWeight;
    return 1.0f;
}

// Adds weight x the horizontal samples of one source row to `acc`.
void AccumulateRow(float *acc, const VnRGBA *row, const Span *columns, VnInt32 width, float weight)
{
    constexpr float kInv255 = 1.0f / 255.0f;
    for (VnInt32 i = 0; i < width; ++i)
    {
        const Span &s = columns[i];
        float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // A span inside one source pixel copies it unblended. Enlarging 2 pixels to 4 has a step
        // of 32768, so destination pixels 0 and 1 both take source pixel 0.
        if (s.first == s.last)
        {
            const VnRGBA &p = row[s.first];
            c[0] = p.red * kInv255;
            c[1] = p.green * kInv255;
            c[2] = p.blue * kInv255;
            c[3] = p.alpha * kInv255;
        }
        else
        {
            for (VnInt32 x = s.first; x <= s.last; ++x)
            {
                const float w = Weight(s, x) * kInv255;
                c[0] += row[x].red * w;
                c[1] += row[x].green * w;
                c[2] += row[x].blue * w;
                c[3] += row[x].alpha * w;
            }
            for (float &v : c)
                v *= s.inverseLength;
        }
        float *a = acc + 4 * i;
        for (int k = 0; k < 4; ++k)
            a[k] += c[k] * weight;
    }
}

VnUInt8 ToByte(float c)
{
    const float v = c * 255.0f + 0.5f;
    // The negated test also sends NaN to 0. Adding 0.5 before the cut rounds to nearest: 0.5 gives
    // 128.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<VnUInt8>(v);
}
} // namespace

VnImage *VnImageResample(VnImage *dest, const VnImage *source)
{
    if (dest->depth != 32 || source->depth != 32)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORIMAGEFORMAT));
        return nullptr;
    }
    if (!dest->pixels || !source->pixels)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORNULLARG));
        return nullptr;
    }
    // The mark is only ever added here, so a destination already marked stays marked.
    dest->flags |= source->flags & vnIMAGEGAMMACORRECTED;
    const VnInt32 dw = dest->width;
    const VnInt32 dh = dest->height;
    // An empty image on either side counts as success with the pixels untouched, and this keeps
    // zero out of the division in Step.
    if (dw <= 0 || dh <= 0 || source->width <= 0 || source->height <= 0)
        return dest;

    const size_t spanBytes = sizeof(Span) * (static_cast<size_t>(dw) + dh);
    const size_t accBytes = sizeof(float) * 4 * static_cast<size_t>(dw);
    // One block holds the column spans, the row spans and four floats per destination column, so a
    // single free releases it. A 3 by 2 destination needs five spans followed by 12 floats.
    VnUInt8 *work = static_cast<VnUInt8 *>(vnMalloc(spanBytes + accBytes, vnMEMHINTFUNCTION));
    if (!work)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, spanBytes + accBytes));
        return nullptr;
    }
    Span *columns = reinterpret_cast<Span *>(work);
    Span *rows = columns + dw;
    float *acc = reinterpret_cast<float *>(work + spanBytes);
    BuildSpans(columns, dw, source->width);
    BuildSpans(rows, dh, source->height);

    for (VnInt32 j = 0; j < dh; ++j)
    {
        const Span &r = rows[j];
        std::memset(acc, 0, accBytes);
        for (VnInt32 y = r.first; y <= r.last; ++y)
        {
            const VnRGBA *row = reinterpret_cast<const VnRGBA *>(source->pixels + static_cast<size_t>(y) * source->stride);
            // The vertical normalisation is folded into the row weight, so the weights of a span
            // add up to about 1 and the accumulator needs no division at the end.
            const float w = r.first == r.last ? 1.0f : Weight(r, y) * r.inverseLength;
            AccumulateRow(acc, row, columns, dw, w);
        }
        VnRGBA *out = reinterpret_cast<VnRGBA *>(dest->pixels + static_cast<size_t>(j) * dest->stride);
        for (VnInt32 i = 0; i < dw; ++i)
        {
            const float *a = acc + 4 * i;
            out[i] = {ToByte(a[0]), ToByte(a[1]), ToByte(a[2]), ToByte(a[3])};
        }
    }
    vnFree(work);
    return dest;
}

// The caller owns the returned image, and the source is only read. Failure at any step destroys
// what was made so far and returns null.
VnImage *VnImageCreateResample(const VnImage *source, VnInt32 width, VnInt32 height)
{
    VnImage *dest = VnImageCreate(width, height, 32);
    if (!dest)
        return nullptr;
    if (!VnImageAllocatePixels(dest))
    {
        VnImageDestroy(dest);
        return nullptr;
    }
    const VnImage *from = source;
    VnImage *temporary = nullptr;
    if (source->depth != 32)
    {
        temporary = VnImageCreate(source->width, source->height, 32);
        if (!temporary || !VnImageAllocatePixels(temporary) || !VnImageCopy(temporary, source))
        {
            if (temporary)
                VnImageDestroy(temporary);
            VnImageDestroy(dest);
            return nullptr;
        }
        from = temporary;
    }
    VnImage *result = VnImageResample(dest, from);
    if (temporary)
        VnImageDestroy(temporary);
    if (!result)
    {
        VnImageDestroy(dest);
        return nullptr;
    }
    return dest;
}
