// Overlays drawn into a window's picture: nearest-neighbour scaling into the area, cut at the picture's edges.
#include <algorithm>

#include "platform/platform.h"

namespace kavrin::platform {

// Clips the area to the picture, then for each visible row picks one source row and, per column,
// one source pixel by integer division, so every target pixel copies exactly one overlay pixel;
// the overlay is bottom-up while `picture` is top-down, so rows are flipped on the way.
void DrawOverlay(std::vector<uint32_t>& picture, int width, int height, const Overlay& overlay) {
    const Rect& area = overlay.area;
    if (area.Empty() || width <= 0 || height <= 0) return;
    // The area may lie partly off the picture or start at negative coordinates; only the
    // overlapping part is written.
    const int left = std::max(area.left, 0), right = std::min(area.right, width);
    const int top = std::max(area.top, 0), bottom = std::min(area.bottom, height);
    if (left >= right || top >= bottom) return;
    const std::vector<uint32_t>* source = overlay.pixels.get();
    // Without pixels, a non-positive size or too few entries, the visible part is filled black
    // instead.
    const bool hasPicture = source && overlay.width > 0 && overlay.height > 0 &&
                            source->size() >= static_cast<size_t>(overlay.width) * static_cast<size_t>(overlay.height);
    const int64_t areaWidth = area.Width(), areaHeight = area.Height();
    std::vector<int> columns;
    if (hasPicture) {
        columns.resize(static_cast<size_t>(right - left));
        // Built once per call so the inner loop does no division; e.g. overlay width 100 over an
        // area 200 wide starting at 10: x=10 and x=11 give column 0, x=12 gives 1.
        for (int x = left; x < right; ++x)
            columns[static_cast<size_t>(x - left)] = static_cast<int>((x - area.left) * overlay.width / areaWidth);
    }
    for (int y = top; y < bottom; ++y) {
        uint32_t* row = picture.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        if (!hasPicture) {
            // Opaque black: alpha in the top byte.
            std::fill(row + left, row + right, 0xFF000000u);
            continue;
        }
        // E.g. overlay height 50 over an area 100 high: rows 0 and 1 of the area both give sourceY
        // 0.
        const int sourceY = static_cast<int>((y - area.top) * overlay.height / areaHeight);
        const uint32_t* from =
            source->data() + static_cast<size_t>(overlay.height - 1 - sourceY) * static_cast<size_t>(overlay.width);
        // When widths match, each column maps to itself, so the clipped span is copied directly,
        // offset by how far the clip moved the left edge.
        if (overlay.width == areaWidth) {
            std::copy(from + (left - area.left), from + (right - area.left), row + left);
        } else {
            for (int x = left; x < right; ++x) row[x] = from[columns[static_cast<size_t>(x - left)]];
        }
    }
}

bool PictureWithOverlays(const std::vector<uint32_t>& presented, int presentedWidth, int presentedHeight,
                         const WindowOverlays& overlays, int clientWidth, int clientHeight,
                         std::vector<uint32_t>& pixels, int& width, int& height) {
    // Nothing presented yet: a black canvas at client size, but only when some slot holds an
    // overlay.
    if (presented.empty()) {
        const bool anyOverlay =
            std::any_of(overlays.begin(), overlays.end(), [](const auto& o) { return o.has_value(); });
        if (!anyOverlay || clientWidth <= 0 || clientHeight <= 0) return false;
        width = clientWidth;
        height = clientHeight;
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
    } else {
        pixels = presented;
        width = presentedWidth;
        height = presentedHeight;
    }
    // Slots in index order, so a later slot paints over an earlier one where they overlap.
    for (const auto& overlay : overlays)
        if (overlay) DrawOverlay(pixels, width, height, *overlay);
    return true;
}

}  // namespace kavrin::platform
