/*
 * Carries out the FILTER script command on a target layer, optionally writing into a destination
 * layer and, for a cross-fade, into a third layer. HandleFilter fetches the arguments and runs one
 * FilterRun. FilterRun resolves the layer paths, composes a folder target so its picture can be
 * read, reads the numeric value once, and picks the operation from the first selector argument
 * given. Each operation checks its own arguments, then calls Begin to flag the target and fetch or
 * create the other layers. It writes its result into the target or through an Output buffer and
 * marks every changed layer for redrawing; failures are reported by error number and return -1.
 */
#include "graphics/filter_command.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "graphics/blend.h"
#include "graphics/blend_primitives.h"
#include "graphics/compose.h"
#include "graphics/filter_kernels.h"
#include "graphics/filter_transform.h"
#include "graphics/layer.h"
#include "graphics/layer_naming.h"
#include "graphics/text_render.h"
#include "script/arguments.h"
#include "script/command_handlers.h"
#include "script/evaluator.h"
#include "script/script_files.h"

namespace kavrin {

namespace {

// The command id under which the command's name and argument descriptions are looked up for error
// messages.
constexpr int kFilterCommand = 1;

// Argument ids of FILTER.
enum : int {
    // Argument ids as ArgGiven and the other argument helpers take them. X1 through Y2 form one
    // rectangle, and Value is the number most operations read.
    kName = 0,
    kNo = 1,
    kDest = 2,
    kDestNo = 3,
    kThird = 4,
    kThirdNo = 5,
    kValue = 7,
    kText = 8,
    kX1 = 9,
    kY1 = 10,
    kX2 = 11,
    kY2 = 12,
    kWidth = 13,
    kHeight = 14,
    kScale = 15,
    kBilinear = 16,
    kBicubic = 17,
    kAverage = 18,
    kRotate = 19,
    kSaturation = 20,
    kTone = 21,
    kSepia = 22,
    kStamp = 23,
    kStampScaled = 24,
    kCrossFade = 25,
    kDiffMask = 26,
    kEqualMask = 27,
    kTrim = 28,
    kBrightness = 29,
    kThreshold = 30,
    kFlipVertical = 31,
    kFlipHorizontal = 32,
    kMosaic = 33,
    kBlur = 34,
    kScatter = 35,
    kNegative = 36,
    kFill = 37,
    kAlpha = 38,
    kFillAlpha = 39,
    kDrawText = 40,
    kCrop = 41,
    kCropPlain = 42,
    kExchange = 43,
    kExchangeAll = 44,
};

// The operation selectors in the order they are tested: the first one given decides. Drawing text goes on
// with the second list, which is tested last also without it.
constexpr int kSelectors[] = {kScale, kBilinear, kBicubic, kAverage, kRotate, kSaturation, kTone, kSepia,
                              kBrightness, kThreshold, kFlipVertical, kFlipHorizontal, kMosaic, kBlur, kScatter,
                              kNegative, kFill, kAlpha, kFillAlpha, kDrawText};
constexpr int kAfterText[] = {kStamp, kStampScaled, kCrossFade, kDiffMask, kEqualMask,
                              kTrim,  kCrop,        kCropPlain, kExchange, kExchangeAll};

// Larger buffers than this are refused as out of memory rather than attempted.
constexpr int64_t kMaxBufferBytes = int64_t{1} << 30;
// A scaled width or height outside 1..8192 is reported as error 101000, with that range.
constexpr int64_t kMaxScaledSide = 8192;

// Inclusive, rows from the top.
struct Area {
    // The corners are inclusive: x1 2 and x2 5 give width 4, and swapped corners make the area
    // empty.
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int64_t Width() const { return x2 - x1 + 1; }
    int64_t Height() const { return y2 - y1 + 1; }
    bool Empty() const { return x2 < x1 || y2 < y1; }
};

// Keeps the low 32 bits as a signed value: 0x100000005 gives 5, and 0xFFFFFFFF gives -1.
int64_t Low32(int64_t value) { return static_cast<int32_t>(value); }

class FilterRun {
public:
    explicit FilterRun(Engine& engine) : engine_(engine) {}

    // All paths are resolved before any layer is touched, so a bad destination or third path fails
    // with nothing changed. A missing target returns -1 only when looking it up reported an error;
    // otherwise the command does nothing.
    int Run() {
        if (const std::string* name = CommandName(engine_, kFilterCommand)) commandName_ = *name;
        if (ResolveLayerArguments(engine_, kName, kNo, targetPath_) != 0) return -1;
        hasDestination_ = ArgGiven(engine_, kDest) || ArgGiven(engine_, kDestNo);
        hasThird_ = ArgGiven(engine_, kThird) || ArgGiven(engine_, kThirdNo);
        if (hasDestination_ && ResolveImagePath(kDest, kDestNo, destinationPath_) != 0) return -1;
        if (hasThird_ && ResolveImagePath(kThird, kThirdNo, thirdPath_) != 0) return -1;

        const int reportsBefore = engine_.errors.reportCount;
        targetNode_ = FindLayer(engine_, targetPath_.path, targetPath_.isFolder ? 1 : 0);
        if (!targetNode_) return engine_.errors.reportCount != reportsBefore ? -1 : 0;
        target_ = LayerOf(targetNode_);
        // A folder shows what its children make of it: that picture is what the operation sees.
        if (targetNode_->kind == 1) {
            // The folder is recomposed as nested, so its buffer holds the current picture and its
            // alpha flag is cleared.
            MarkWholeDirty(targetNode_);
            if (ComposeLayer(engine_, 0, targetNode_, 1) != 0) return -1;
        }
        // A layer without pixels gives the operation nothing to work on, and this counts as
        // success.
        if (!target_->HasPixels()) return 0;

        value_ = OperationValue();
        // Records whether any corner was given, for the operations that refuse a rectangle.
        for (int id : {kX1, kY1, kX2, kY2}) rectangleGiven_ = rectangleGiven_ || ArgGiven(engine_, id);
        const int selector = FirstGiven(kSelectors);
        // With no selector from the first list, the first one given from the second list decides;
        // with none given at all, nothing happens.
        if (selector == 0) {
            const int later = FirstGiven(kAfterText);
            return later ? Perform(later) : 0;
        }
        // Text drawing is last in kSelectors, so any other selector of that list given with it
        // wins, and no text is drawn.
        if (selector != kDrawText) return Perform(selector);

        // Drawing text without the text argument fails, and no message is reported.
        if (!ArgGiven(engine_, kText)) return -1;
        DrawText();
        // Crop reads this flag to keep the unclamped x1.
        afterText_ = true;
        const int next = FirstGiven(kAfterText);
        return next ? Perform(next) : 0;
    }

private:
    int Perform(int selector) {
        switch (selector) {
        case kScale:
        case kBilinear:
        case kBicubic:
        case kAverage: return Scale(selector);
        case kRotate: return RotatePicture();
        case kSaturation:
        case kBrightness:
        case kBlur: return RectangleResult(selector, 256);
        case kTone:
        case kSepia: return RectangleResult(selector, 0xFFFFFF);
        case kFlipVertical:
        case kFlipHorizontal:
        case kNegative: return RectangleResult(selector, 1);
        case kMosaic:
        case kScatter: return RectangleResult(selector, 256);
        case kThreshold:
        case kFill:
        case kAlpha:
        case kFillAlpha: return InPlace(selector);
        case kStamp:
        case kStampScaled:
        case kDiffMask:
        case kEqualMask: return Stamp(selector);
        case kCrossFade: return CrossFade();
        case kTrim: return Trim();
        case kCrop:
        case kCropPlain: return Crop(selector);
        case kExchange:
        case kExchangeAll: return Exchange(selector);
        default: return 0;
        }
    }

    // ---- Arguments and checks ----

    template <size_t N>
    int FirstGiven(const int (&ids)[N]) const {
        // Returns 0 when nothing is given; 0 is also kName's id, but kName is in neither list.
        for (int id : ids)
            if (ArgGiven(engine_, id)) return id;
        return 0;
    }

    std::string ArgumentName(int id) const {
        const formats::CommandArgumentInfo* info = CommandArgument(engine_, kFilterCommand, id);
        return info ? info->name : std::string();
    }

    // A folder path is refused with error 101291.
    int ResolveImagePath(int nameId, int numberId, ResolvedLayerPath& out) {
        if (ResolveLayerArguments(engine_, nameId, numberId, out) != 0) return -1;
        if (out.isFolder) {
            ReportErrorAt(engine_, 101291, ErrorLevel::Command, {commandName_, out.path});
            return -1;
        }
        return 0;
    }

    // Evaluated here with the argument's own evaluator and taken as unsigned 32 bits.
    uint32_t OperationValue() {
        const std::span<const uint8_t> code = ArgRawCode(engine_, kValue);
        // An absent value argument reads as 0.
        if (code.empty()) return 0;
        return static_cast<uint32_t>(
            EvalNumericByType(engine_, ArgValueType(engine_, kValue), code.data(), static_cast<uint32_t>(code.size())));
    }

    // The limits compare unsigned: 300 fails a limit of 256, and error 101000 reports the range
    // 0..limit.
    bool ValueAtMost(uint32_t limit) {
        if (value_ <= limit) return true;
        ReportErrorAt(engine_, 101000, ErrorLevel::Command,
                      {commandName_, ArgumentName(kValue), int64_t{value_}, 0, int64_t{limit}});
        return false;
    }

    // Any of X1 to Y2 given is reported with the operation's own error number.
    bool NoRectangle(int selector, int32_t number) {
        if (!rectangleGiven_) return true;
        ReportErrorAt(engine_, number, ErrorLevel::Command, {commandName_, ArgumentName(selector)});
        return false;
    }

    // Error 101298 takes only the argument name; the other numbers also take the command name.
    bool NeedsDestination(int selector, int32_t number) {
        if (hasDestination_) return true;
        if (number == 101298)
            ReportErrorAt(engine_, number, ErrorLevel::Command, {ArgumentName(selector)});
        else
            ReportErrorAt(engine_, number, ErrorLevel::Command, {commandName_, ArgumentName(selector)});
        return false;
    }

    // A selector whose value names a method: `last` methods numbered from 1.
    bool MethodValue(int selector, int64_t last, int64_t& method) {
        method = ArgInteger(engine_, selector);
        // For example, AVERAGE with last 2 accepts 1 or 2; a 3 reports 101000 with the range 1..2.
        if (method >= 1 && method <= last) return true;
        ReportErrorAt(engine_, 101000, ErrorLevel::Command, {commandName_, ArgumentName(selector), method, 1, last});
        return false;
    }

    bool SizeArgument(int id, int64_t& size) {
        // A missing size reads as 0 and fails. Only the low 32 bits count, so 4294967306 is taken
        // as 10.
        size = ArgGiven(engine_, id) ? Low32(ArgInteger(engine_, id)) : 0;
        if (size >= 1 && size <= kMaxScaledSide) return true;
        ReportErrorAt(engine_, 101000, ErrorLevel::Command, {commandName_, ArgumentName(id), size, 1, kMaxScaledSide});
        return false;
    }

    // The rectangle of ids 9 to 12 over the target, defaults the whole picture; clamped to the picture unless
    // the operation takes it as given.
    Area GivenArea() const {
        // Each corner is read on its own, and only its low 32 bits count.
        Area a{0, 0, target_->width - 1, target_->height - 1};
        if (ArgGiven(engine_, kX1)) a.x1 = Low32(ArgInteger(engine_, kX1));
        if (ArgGiven(engine_, kY1)) a.y1 = Low32(ArgInteger(engine_, kY1));
        if (ArgGiven(engine_, kX2)) a.x2 = Low32(ArgInteger(engine_, kX2));
        if (ArgGiven(engine_, kY2)) a.y2 = Low32(ArgInteger(engine_, kY2));
        return a;
    }
    // Each corner is clamped separately, so a rectangle lying wholly outside collapses onto the
    // edge rather than becoming empty. On a 100-wide picture, x1 150 and x2 200 give 99..99, a
    // single column; only swapped corners give an empty area.
    Area ClampedArea() const {
        Area a = GivenArea();
        const int64_t w = target_->width - 1, h = target_->height - 1;
        a.x1 = std::clamp<int64_t>(a.x1, 0, w);
        a.y1 = std::clamp<int64_t>(a.y1, 0, h);
        a.x2 = std::clamp<int64_t>(a.x2, 0, w);
        a.y2 = std::clamp<int64_t>(a.y2, 0, h);
        return a;
    }

    // ---- Layers and buffers ----

    // The checks passed: the target counts as filtered, and the destination and third layer exist.
    int Begin() {
        // Set first, so it stays set even when fetching the other layers fails.
        target_->pixelsChanged = 1;
        if (hasDestination_ && !(destination_ = AcquireImageLayer(destinationPath_, kDestNo))) return -1;
        if (hasThird_ && !(third_ = AcquireImageLayer(thirdPath_, kThirdNo))) return -1;
        return 0;
    }

    // An image layer at the path, created at the default size (one transparent black pixel) when missing, with
    // the number argument as its order key (1 without one, as LAYER starts a new layer's key).
    Layer* AcquireImageLayer(const ResolvedLayerPath& path, int numberId) {
        // A lookup that reported an error fails; a silent miss creates the layer.
        const int reportsBefore = engine_.errors.reportCount;
        EngineNode* node = FindLayer(engine_, path.path, 0);
        if (!node && engine_.errors.reportCount != reportsBefore) return nullptr;
        if (!node) {
            node = CreateImageLayer(engine_, path.path, ArgGiven(engine_, numberId) ? ArgInteger(engine_, numberId) : 1);
            if (!node) return nullptr;
        }
        Layer* layer = LayerOf(node);
        if (!layer->HasPixels()) {
            std::vector<uint32_t> pixels;
            if (!Allocate(pixels, 1, 1)) return nullptr;
            Install(*layer, std::move(pixels), 1, 1);
        }
        return layer;
    }

    bool Allocate(std::vector<uint32_t>& pixels, int64_t width, int64_t height) {
        // Adds one spare row and one spare word: 100 x 50 gives 51 x 100 x 4 + 4 = 20404 bytes, or
        // 5101 zeroed words. New pixels therefore start as 0.
        const int64_t bytes = (height + 1) * width * 4 + 4;
        if (width >= 1 && height >= 1 && width <= INT32_MAX && height <= INT32_MAX && bytes <= kMaxBufferBytes) {
            try {
                pixels.assign(static_cast<size_t>(bytes / 4), 0);
                return true;
            } catch (const std::bad_alloc&) {
            }
        }
        // Any refused or failed allocation reports 104030 with the target's path, even when the
        // buffer was meant for another layer.
        ReportErrorAt(engine_, 104030, ErrorLevel::Command, {targetPath_.path});
        return false;
    }

    // Takes over the buffer; Allocate has already kept both sides within int32.
    static void Install(Layer& layer, std::vector<uint32_t>&& pixels, int64_t width, int64_t height) {
        layer.pixels = std::move(pixels);
        layer.width = static_cast<int32_t>(width);
        layer.height = static_cast<int32_t>(height);
    }

    // Where a result of width x height goes: straight into the receiver's buffer when it is another layer of
    // exactly that size, else into a new buffer that replaces the receiver's at the end.
    struct Output {
        Layer* receiver = nullptr;
        std::vector<uint32_t> fresh;
        uint8_t* bytes = nullptr;
        int64_t width = 0, height = 0;
    };
    // Writing in place is allowed only into a layer other than the target. The operations read the
    // target while they write, so the target always receives a fresh buffer.
    bool Prepare(Output& out, Layer& receiver, int64_t width, int64_t height) {
        out.receiver = &receiver;
        out.width = width;
        out.height = height;
        if (&receiver != target_ && receiver.width == width && receiver.height == height && receiver.HasPixels()) {
            out.bytes = receiver.Bytes();
            return true;
        }
        if (!Allocate(out.fresh, width, height)) return false;
        out.bytes = reinterpret_cast<uint8_t*>(out.fresh.data());
        return true;
    }
    // Installs the fresh buffer, if there is one, then sets the alpha flag and marks the receiver
    // and its ancestors for a full redraw.
    void Finish(Output& out, uint8_t hasAlpha) {
        if (!out.fresh.empty()) Install(*out.receiver, std::move(out.fresh), out.width, out.height);
        out.receiver->hasAlpha = hasAlpha;
        Changed(*out.receiver);
    }

    void Changed(Layer& layer) {
        layer.pixelsChanged = 1;
        MarkWholeDirty(layer.node);
    }

    // Without a destination, the target receives the result and takes on the result's size.
    Layer& Receiver() { return hasDestination_ ? *destination_ : *target_; }

    // The target's pixels inside the area (which lies inside the picture), in memory order.
    PixelRect View(Layer& layer, const Area& a) {
        // The area's bottom row y2 is memory row height - 1 - y2: on a picture 10 high, y2 7 is
        // memory row 2. The stride is a full row of width x 4 bytes.
        return PixelRect{layer.Bytes() + ((layer.height - 1 - a.y2) * int64_t{layer.width} + a.x1) * 4,
                         static_cast<int32_t>(a.Width()), static_cast<int32_t>(a.Height()),
                         static_cast<ptrdiff_t>(layer.width) * 4};
    }
    SourcePicture Source(const Layer& layer) const { return SourcePicture{layer.Bytes(), layer.width, layer.height}; }

    // ---- Operations ----

    int RectangleResult(int selector, uint32_t limit) {
        // The result has the area's size, so without a destination the target is cut down to the
        // area.
        if (!ValueAtMost(limit)) return -1;
        // Mosaic and scatter refuse a rectangle (101283, 101284) and work on the whole picture.
        if (selector == kMosaic && !NoRectangle(selector, 101283)) return -1;
        if (selector == kScatter && !NoRectangle(selector, 101284)) return -1;
        const Area area = ClampedArea();
        if (area.Empty()) return 0;
        if (Begin() != 0) return -1;
        Output out;
        if (!Prepare(out, Receiver(), area.Width(), area.Height())) return -1;
        const PixelRect from = View(*target_, area);
        const PixelRect to{out.bytes, from.width, from.height, static_cast<ptrdiff_t>(from.width) * 4};
        switch (selector) {
        case kBrightness: ApplyChannelTables(from, to, BrightnessTables(value_)); break;
        case kTone: ApplyChannelTables(from, to, ToneTables(value_)); break;
        case kNegative: ApplyChannelTables(from, to, NegativeTables()); break;
        case kSepia: Sepia(from, to); break;
        case kSaturation: Saturation(from, to, value_); break;
        case kBlur: Blur(from, to, value_); break;
        case kMosaic: Mosaic(from, to, value_); break;
        case kFlipVertical: FlipVertical(from, to); break;
        case kFlipHorizontal: FlipHorizontal(from, to); break;
        case kScatter:
            // Scatter works in place on the copy and draws from the engine's runtime random
            // source.
            for (int32_t r = 0; r < from.height; ++r) std::memcpy(to.Row(r), from.Row(r), static_cast<size_t>(from.width) * 4);
            Scatter(to, value_, engine_.graphics.runtimeRandom);
            break;
        default: break;
        }
        Finish(out, target_->hasAlpha);
        return 0;
    }

    // Threshold, fill and the alpha fills change pixels inside the clamped rectangle, and the
    // picture keeps its size.
    int InPlace(int selector) {
        if (selector == kThreshold && !ValueAtMost(256)) return -1;
        const Area area = ClampedArea();
        if (area.Empty()) return 0;
        if (Begin() != 0) return -1;
        Layer* receiver = target_;
        if (hasDestination_ && destination_ != target_) {
            // The destination becomes a copy of the whole target, changed only inside the rectangle.
            Output out;
            if (!Prepare(out, *destination_, target_->width, target_->height)) return -1;
            std::memcpy(out.bytes, target_->Bytes(), static_cast<size_t>(target_->width) * target_->height * 4);
            // Finish marks the copy before it is changed, and Changed below marks it again
            // afterwards.
            Finish(out, target_->hasAlpha);
            receiver = destination_;
        }
        const PixelRect view = View(*receiver, area);
        // Decides whether alpha written everywhere can clear the alpha flag.
        const bool whole = area.Width() == receiver->width && area.Height() == receiver->height;
        switch (selector) {
        case kThreshold: Threshold(view, value_); break;
        case kFill:
            // Takes the colour's low 24 bits with alpha forced to 0xFF: 0x12345678 fills
            // 0xFF345678.
            FillWords(view, 0xFF000000u | (value_ & 0xFFFFFFu));
            // A fill argument of 2 or more, with a destination, flags the receiver as having
            // alpha.
            if (hasDestination_ && ArgInteger(engine_, kFill) >= 2) receiver->hasAlpha = 1;
            break;
        case kAlpha:
            FillAlpha(view, static_cast<uint8_t>(value_));
            // The flag clears only when alpha 255 covers the whole picture; alpha 255 over half
            // the picture still sets it.
            receiver->hasAlpha = (value_ & 0xFF) != 255 || !whole ? 1 : 0;
            break;
        case kFillAlpha:
            // The value is written as a whole pixel word, with its top byte as alpha.
            FillWords(view, value_);
            receiver->hasAlpha = (value_ >> 24) != 255 || !whole ? 1 : 0;
            break;
        default: break;
        }
        Changed(*receiver);
        return 0;
    }

    // A copy of the target's pixels inside the area; pixels of the area outside the picture are 0.
    void CopyArea(const Area& a, uint8_t* out) {
        const int64_t w = target_->width, h = target_->height;
        // Output row r holds picture row y2 - r, counted from the top: for y1 2 and y2 5, row 0 is
        // picture row 5.
        for (int64_t r = 0; r < a.Height(); ++r) {
            uint8_t* d = out + r * a.Width() * 4;
            const int64_t top = a.y2 - r;  // memory row r of the area
            std::memset(d, 0, static_cast<size_t>(a.Width()) * 4);
            if (top < 0 || top >= h) continue;
            const int64_t from = std::max<int64_t>(a.x1, 0), to = std::min<int64_t>(a.x2, w - 1);
            if (from <= to)
                std::memcpy(d + (from - a.x1) * 4, target_->PixelAt(from, top), static_cast<size_t>(to - from + 1) * 4);
        }
    }

    int CopyInto(Layer& receiver, const Area& area) {
        Output out;
        if (!Prepare(out, receiver, area.Width(), area.Height())) return -1;
        CopyArea(area, out.bytes);
        Finish(out, target_->hasAlpha);
        return 0;
    }

    // The value's bits pick the sides to trim: 8 top, 4 bottom, 2 left, 1 right. A value of 12
    // trims only top and bottom, and 15 trims all four.
    int Trim() {
        if (!ValueAtMost(15)) return -1;
        if (Begin() != 0) return -1;
        Area area{0, 0, target_->width - 1, target_->height - 1};
        OpaqueBounds bounds;
        // A picture without any visible pixel has no bounds to trim to: it stays whole.
        if (FindOpaqueBounds(View(*target_, area), bounds)) {
            if (value_ & 8) area.y1 = bounds.top;
            if (value_ & 4) area.y2 = bounds.bottom;
            if (value_ & 2) area.x1 = bounds.left;
            if (value_ & 1) area.x2 = bounds.right;
        }
        // Without a destination, the target itself becomes the trimmed picture.
        return CopyInto(Receiver(), area);
    }

    // Needs a destination (101296). kCrop also gives the destination the target's position,
    // display settings and file name, and resets its frames and movie; kCropPlain copies pixels
    // only.
    int Crop(int selector) {
        if (!NeedsDestination(selector, 101296)) return -1;
        Area area = ClampedArea();
        // After drawing text the crop starts at the x1 given for the text.
        if (afterText_) area.x1 = GivenArea().x1;
        if (area.Empty()) return 0;
        if (Begin() != 0) return -1;
        Layer& d = *destination_;
        if (CopyInto(d, area) != 0) return -1;
        if (selector == kCrop && &d != target_) {
            const Layer& t = *target_;
            d.x = t.x;
            d.y = t.y;
            d.opacity = t.opacity;
            d.maskLevel = t.maskLevel;
            d.maskSoftness = t.maskSoftness;
            d.blendMode = t.blendMode;
            d.visible = t.visible;
            d.maskName = t.maskName;
            d.fileName = t.fileName;
            d.pixelsChanged = t.pixelsChanged;
            d.frameIndex = 0;
            d.frameCount = 1;
            d.fileKind = 0;
            d.gifFrames.reset();
            d.movie.reset();
            MarkWholeDirty(d.node);
        }
        return 0;
    }

    // The overlap of the target placed at (x1, y1) over another layer, in that layer's rows from the top.
    Area Overlap(const Layer& under) const {
        // Only the target's size and the given top-left corner count. A 30 x 20 target at (80, -5)
        // over a 100 x 100 layer gives x 80..99 and y 0..14.
        const Area given = GivenArea();
        return Area{std::max<int64_t>(given.x1, 0), std::max<int64_t>(given.y1, 0),
                    std::min<int64_t>(given.x1 + target_->width - 1, under.width - 1),
                    std::min<int64_t>(given.y1 + target_->height - 1, under.height - 1)};
    }

    // The target's pixels as they were before the operation writes into `written`.
    const Layer& StableTarget(const Layer& written, Layer& snapshot) {
        // When the written layer is the target, reads go to a copy of its pixels, so the writes do
        // not alter rows still to be read.
        if (&written != target_) return *target_;
        snapshot.pixels = target_->pixels;
        snapshot.width = target_->width;
        snapshot.height = target_->height;
        return snapshot;
    }

    // Stamps the target at (x1, y1) over the destination, or writes a difference or equality mask
    // there instead.
    int Stamp(int selector) {
        if (!NeedsDestination(selector, 101298)) return -1;
        const int opacity = EffectiveOpacity(target_->opacity);
        // Stamping at effective opacity 0 returns before Begin, so not even the target is flagged.
        if ((selector == kStamp || selector == kStampScaled) && opacity == 0) return 0;
        if (Begin() != 0) return -1;
        Layer& d = *destination_;
        Layer snapshot;
        const Layer& source = StableTarget(d, snapshot);
        const Area area = Overlap(d);
        const Area given = GivenArea();
        // The scaled stamp uses the destination's own opacity as its factor.
        const int factor = d.opacity;
        if (!area.Empty()) {
            const size_t bytes = static_cast<size_t>(area.Width()) * 4;
            for (int64_t py = area.y1; py <= area.y2; ++py) {
                uint8_t* row = d.PixelAt(area.x1, py);
                const uint8_t* from = source.PixelAt(area.x1 - given.x1, py - given.y1);
                switch (selector) {
                case kStamp:
                    if (opacity == 256) AlphaOverRow(row, from, bytes);
                    else AlphaOverOpacityRow(row, from, bytes, opacity);
                    break;
                case kStampScaled:
                    if (opacity == 256) ScaledAlphaOverRow(row, from, bytes, factor);
                    else ScaledAlphaOverOpacityRow(row, from, bytes, factor, opacity);
                    break;
                default:
                    // For a difference mask, equal pixels become 0 and differing pixels take the
                    // target's value; an equality mask does the reverse.
                    for (size_t i = 0; i < bytes; i += 4) {
                        const bool equal = std::memcmp(row + i, from + i, 4) == 0;
                        if (equal == (selector == kDiffMask)) std::memset(row + i, 0, 4);
                        else std::memcpy(row + i, from + i, 4);
                    }
                    break;
                }
            }
        }
        // The destination is flagged as having alpha even when the overlap is empty.
        d.hasAlpha = 1;
        Changed(d);
        return 0;
    }

    // Blends the target, placed at (x1, y1), with the destination under it, at strength op. The
    // result goes into the third layer, or into the destination when there is no third layer.
    int CrossFade() {
        if (!NeedsDestination(kCrossFade, 101298)) return -1;
        if (Begin() != 0) return -1;
        Layer& d = *destination_;
        // Without a third layer the destination takes the result.
        Layer& out = hasThird_ ? *third_ : d;
        Layer snapshot;
        const Layer& source = StableTarget(out, snapshot);
        const Area area = Overlap(d);
        // Value 0 gives 1 and 255 gives 256; larger values stay at 256.
        const int op = static_cast<int>(std::min<int64_t>(int64_t{value_} + 1, 256));
        if (&out != &d) {
            // The third layer shows the destination, with the overlap faded.
            Output o;
            if (!Prepare(o, out, d.width, d.height)) return -1;
            // The copy is skipped only when the overlap covers the whole destination, since the
            // blend then writes every pixel.
            const bool covered = !area.Empty() && area.Width() == d.width && area.Height() == d.height;
            if (!covered) std::memcpy(o.bytes, d.Bytes(), static_cast<size_t>(d.width) * d.height * 4);
            // Installed directly rather than through Finish; Changed below marks the layer.
            if (!o.fresh.empty()) Install(out, std::move(o.fresh), d.width, d.height);
        }
        if (!area.Empty()) {
            const size_t bytes = static_cast<size_t>(area.Width()) * 4;
            const Area given = GivenArea();
            for (int64_t py = area.y1; py <= area.y2; ++py)
                TwoSourceBlendRow(out.PixelAt(area.x1, py), source.PixelAt(area.x1 - given.x1, py - given.y1),
                                  d.PixelAt(area.x1, py), bytes, op);
        }
        out.hasAlpha = 1;
        Changed(out);
        return 0;
    }

    // Swaps order keys, names and positions, so each layer takes the other's place while keeping
    // its own pixels. kExchangeAll also swaps opacity, mask settings, blend mode and visibility. A
    // rectangle is refused (101281), and a destination is required (101297).
    int Exchange(int selector) {
        if (!NoRectangle(selector, 101281)) return -1;
        if (!NeedsDestination(selector, 101297)) return -1;
        if (Begin() != 0) return -1;
        Layer& a = *target_;
        Layer& b = *destination_;
        if (&a == &b) return 0;
        EngineNode* nodeA = a.node;
        EngineNode* nodeB = b.node;
        const int64_t keyA = nodeA->orderKey, keyB = nodeB->orderKey;
        SetLayerOrder(nodeA, keyB);
        SetLayerOrder(nodeB, keyA);
        const std::string nameA = nodeA->nodeName;
        nodeA->SetName(nodeB->nodeName);
        nodeB->SetName(nameA);
        std::swap(a.x, b.x);
        std::swap(a.y, b.y);
        if (selector == kExchangeAll) {
            std::swap(a.opacity, b.opacity);
            std::swap(a.maskLevel, b.maskLevel);
            std::swap(a.maskSoftness, b.maskSoftness);
            std::swap(a.blendMode, b.blendMode);
            std::swap(a.visible, b.visible);
        }
        MarkWholeDirty(nodeA);
        MarkWholeDirty(nodeB);
        return 0;
    }

    int Scale(int selector) {
        int64_t width = 0, height = 0, method = 0;
        if (!SizeArgument(kWidth, width) || !SizeArgument(kHeight, height)) return -1;
        // Bilinear and bicubic accept only method 1. AVERAGE takes 1 for the box average and 2 for
        // the two-sample scaler.
        if (selector == kBilinear || selector == kBicubic) {
            if (!MethodValue(selector, 1, method)) return -1;
        } else if (selector == kAverage) {
            if (!MethodValue(selector, 2, method)) return -1;
        }
        // Nearest and bilinear scaling take the rectangle as given; the others keep it inside the picture.
        const Area area = selector == kScale || selector == kBilinear ? GivenArea() : ClampedArea();
        if (area.Empty()) return 0;
        if (Begin() != 0) return -1;
        Output out;
        if (!Prepare(out, Receiver(), width, height)) return -1;
        // The span's y is the memory row of the area's bottom: height 10 and y2 7 give 2.
        const SourceSpan span{area.x1, target_->height - 1 - area.y2, area.Width(), area.Height()};
        const SourcePicture source = Source(*target_);
        const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
        switch (selector) {
        case kScale: ScaleNearest(source, span, w, h, out.bytes); break;
        case kBilinear: ScaleBilinear(source, span, w, h, out.bytes); break;
        case kBicubic: ScaleBicubic(source, span, w, h, out.bytes); break;
        default:
            if (method == 1) ScaleBoxAverage(source, span, w, h, out.bytes);
            else ScaleTwoSample(source, span, w, h, out.bytes);
            break;
        }
        Finish(out, target_->hasAlpha);
        return 0;
    }

    // Refuses a rectangle (101282) and needs method 1 or 2. The angle is the value modulo 360, so
    // 450 turns by 90, and the result keeps the target's width and height.
    int RotatePicture() {
        if (!NoRectangle(kRotate, 101282)) return -1;
        int64_t method = 0;
        if (!MethodValue(kRotate, 2, method)) return -1;
        if (Begin() != 0) return -1;
        const uint32_t degrees = value_ % 360;
        Output out;
        if (!Prepare(out, Receiver(), target_->width, target_->height)) return -1;
        Rotate(Source(*target_), degrees, out.bytes);
        // Angles other than 0 and 180 flag the result as having alpha; 0 and 180 keep the target's
        // flag.
        Finish(out, degrees % 180 != 0 ? 1 : target_->hasAlpha);
        return 0;
    }

    // Draws the text glyph by glyph from the clamped area's top-left, using the message settings,
    // with each glyph's returned advance moving x. CharLength keeps double-byte characters whole.
    // Drawing goes through the target node, and Begin is not called.
    void DrawText() {
        target_->pixelsChanged = 1;
        const Area area = ClampedArea();
        const MessageState& m = engine_.message;
        const std::string text(ArgText(engine_, kText));
        int64_t x = area.x1;
        for (size_t i = 0; i < text.size();) {
            const size_t length = dbcs::CharLength(text, i);
            x += DrawGlyph(engine_, std::string_view(text).substr(i, length), m.colour, m.size, m.bold != 0,
                           m.antialias != 0, x, area.y1, m.blend != 0, targetNode_);
            i += length;
        }
    }

    Engine& engine_;
    // Replaced in Run by the command's registered name, when one is found.
    std::string commandName_ = "FILTER";
    ResolvedLayerPath targetPath_, destinationPath_, thirdPath_;
    EngineNode* targetNode_ = nullptr;
    Layer* target_ = nullptr;
    Layer* destination_ = nullptr;
    Layer* third_ = nullptr;
    bool hasDestination_ = false;
    bool hasThird_ = false;
    bool rectangleGiven_ = false;
    bool afterText_ = false;
    // Read once in Run and shared by every operation.
    uint32_t value_ = 0;
};

}  // namespace

// Each call builds a fresh FilterRun, so no state carries over from one command to the next.
int HandleFilter(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    return FilterRun(engine).Run();
}

}  // namespace kavrin
