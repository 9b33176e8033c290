// The kernels of FILTER that change a picture's geometry: scaling with five methods and rotation.
// Sources are whole pictures (rows bottom-up); rows are counted in memory order throughout, as the
// two-sample method and rotation define them.
#pragma once

#include <cstdint>
#include <vector>

namespace kavrin {

struct SourcePicture {
    const uint8_t* bytes = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// The part of the source that is resampled: its left column, its first row in memory (the rectangle's
// bottom row) and its size. It may reach outside the picture: output pixels whose source lies outside are 0.
struct SourceSpan {
    int64_t left = 0;
    int64_t firstRow = 0;
    int64_t width = 1;
    int64_t height = 1;
};

// Each writes width x height pixels (packed, rows bottom-up) into `out`, which holds at least that many.
void ScaleNearest(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height, uint8_t* out);
void ScaleBilinear(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height, uint8_t* out);
// The plain formula, pixel by pixel: what ScaleBilinear must equal.
void ScaleBilinearReference(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height,
                            uint8_t* out);
void ScaleBicubic(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height, uint8_t* out);
void ScaleBoxAverage(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height, uint8_t* out);
void ScaleTwoSample(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height, uint8_t* out);

// The picture turned by `degrees` (0..359) about (width / 2, height / 2), same size, nearest source pixel;
// pixels whose source lies outside the picture are 0.
void Rotate(const SourcePicture& source, uint32_t degrees, uint8_t* out);

}  // namespace kavrin
