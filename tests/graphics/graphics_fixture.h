// Shared set-up of the graphics tests: a headless engine with its main window and screen layer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/engine.h"
#include "graphics/layer.h"
#include "support/test_engine.h"
#include "window/window_record.h"

namespace kavrin::test {

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = MakeHeadlessEngine();
        engine->windows[0].width = kWidth;
        engine->windows[0].height = kHeight;
        ASSERT_TRUE(CreateEngineWindow(*engine, 0));
        CreateScreenLayer(*engine);
        screen = engine->windows[0].rootLayer;
        ASSERT_NE(screen, nullptr);
    }

    // An image layer under `parent` filled with one BGRA colour (0xAARRGGBB).
    EngineNode* AddImage(EngineNode* parent, const std::string& name, int64_t key, int64_t x, int64_t y, int w, int h,
                         uint32_t colour, bool alpha = false) {
        auto* node = new EngineNode();
        node->kind = 0;
        node->SetName(name);
        InsertChild(parent, node, key);
        Layer* layer = CreateLayerRecord(*engine, node);
        EXPECT_EQ(ResizeLayerBuffer(*engine, *layer, w, h), 0);
        for (int i = 0; i < w * h; ++i) layer->pixels[static_cast<size_t>(i)] = colour;
        layer->x = x;
        layer->y = y;
        layer->hasAlpha = alpha ? 1 : 0;
        return node;
    }

    // The composed pixel of a folder layer at (x, y), y from the top, as 0xAARRGGBB.
    static uint32_t PixelOf(EngineNode* folder, int64_t x, int64_t y) {
        const Layer* layer = LayerOf(folder);
        return layer->pixels[static_cast<size_t>((layer->height - 1 - y) * layer->width + x)];
    }

    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
    std::unique_ptr<Engine> engine;
    EngineNode* screen = nullptr;
};

}  // namespace kavrin::test
