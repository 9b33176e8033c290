/*
 * Cuts the main window's shape from a picture. RegionRectangles turns each row's runs of non-black
 * pixels into one-row rectangles. SetRegionFromLayer hands those rectangles to the platform, or,
 * past the rectangle limit, tells the player and leaves the shape as it was.
 */
#include "window/window_region.h"

#include "core/engine.h"
#include "graphics/layer.h"

namespace kavrin {

bool RegionRectangles(const Layer& layer, std::vector<platform::Rect>& out) {
    out.clear();
    if (!layer.HasPixels()) return true;
    for (int y = 0; y < layer.height; ++y) {
        const uint8_t* row = layer.PixelAt(0, y);
        int x = 0;
        while (x < layer.width) {
            auto opaqueBlack = [&](int px) { return row[px * 4] == 0 && row[px * 4 + 1] == 0 && row[px * 4 + 2] == 0; };
            if (opaqueBlack(x)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < layer.width && !opaqueBlack(x)) ++x;
            // The check comes before the push, so the list may hold exactly kRegionRectangleLimit
            // rectangles; one more run fails the whole picture.
            if (out.size() == kRegionRectangleLimit) return false;
            // Right and bottom are one past the run: pixels 2..4 of row 7 give {2, 7, 5, 8}.
            out.push_back({start, y, x, y + 1});
        }
    }
    return true;
}

bool SetRegionFromLayer(Engine& engine, const Layer& layer) {
    std::vector<platform::Rect> rectangles;
    if (!RegionRectangles(layer, rectangles)) {
        engine.platform->ShowMessageBox(0, "リージョン画像自体が大きすぎるか、あるいは形状が複雑すぎます。", "",
                                        platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::None);
        return false;
    }
    // A desktop that cannot shape windows shows the window whole.
    engine.platform->SetWindowShape(0, rectangles);
    return true;
}

}  // namespace kavrin
