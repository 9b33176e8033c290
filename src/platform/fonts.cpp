/*
 * Finds installed font families through fontconfig and draws one character at a time with FreeType
 * into a one-bit GlyphCanvas. FontService wraps an Impl whose mutex every public method takes; the
 * mutex guards the FreeType library, the cached family list and the faces opened so far. Draw gets
 * a face through Impl::Face, which matches family and weight with fontconfig and opens the file
 * once. Draw then renders the glyph in monochrome and clears canvas bits wherever there is ink.
 * DecodeCharacter turns code page 932 or 936 bytes into the code point that Draw expects.
 */
#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <iconv.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace kavrin::platform {

void GlyphCanvas::Reset(int newSide) {
    // The bits first: when they cannot be had the canvas stays as it was, its side matching its bits.
    bits.assign(static_cast<size_t>(newSide / 8) * static_cast<size_t>(newSide), 0xFF);
    side = newSide;
}

namespace {

// Impl::Face caches one of these per family and weight. A null face records a failed lookup, so
// that lookup is not tried again.
struct LoadedFace {
    FT_Face face = nullptr;
    bool synthesiseBold = false;  // the family has no bold face of its own
    int ascentPermille = 880;     // baseline below the cell's top, in thousandths of an em
};

// Gives the share of the font's height that lies above the baseline, in thousandths. The OS/2
// table's typographic values are preferred when present and positive; otherwise FreeType's
// ascender and descender are used. The descender is negative, so ascent 800 and descent -200 give
// 800 * 1000 / 1000 = 800; unusable values give 880.
int AscentPermille(FT_Face face) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    long ascent = face->ascender, descent = face->descender;
    if (os2 && os2->version != 0xFFFF && os2->sTypoAscender > 0 && os2->sTypoAscender - os2->sTypoDescender > 0) {
        ascent = os2->sTypoAscender;
        descent = os2->sTypoDescender;
    }
    if (ascent <= 0 || ascent - descent <= 0) return 880;
    return static_cast<int>(ascent * 1000 / (ascent - descent));
}

}  // namespace

struct FontService::Impl {
    std::mutex lock;
    FT_Library library = nullptr;
    bool listed = false;
    std::vector<FontFamily> families;
    std::map<std::string, LoadedFace> faces;  // by family name and weight

    ~Impl() {
        for (auto& [key, loaded] : faces)
            if (loaded.face) FT_Done_Face(loaded.face);
        if (library) FT_Done_FreeType(library);
    }

    // Must be called with `lock` held. Returns the cached face for the family and weight, or
    // matches and opens one: fontconfig picks an upright file for the name at bold or regular
    // weight. The map entry is made before any work, so every failure, a FreeType library that
    // cannot start included, is remembered, and the same request returns null from then on.
    LoadedFace* Face(std::string_view family, bool bold) {
        std::string key = std::string(family) + (bold ? "\n1" : "\n0");
        auto found = faces.find(key);
        if (found != faces.end()) return found->second.face ? &found->second : nullptr;
        LoadedFace& loaded = faces[key];
        if (!library && FT_Init_FreeType(&library) != 0) return nullptr;
        FcPattern* pattern = FcPatternCreate();
        std::string name(family);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return nullptr;
        FcChar8* file = nullptr;
        int index = 0, weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FT_New_Face(library, reinterpret_cast<const char*>(file), index, &loaded.face) == 0) {
            FT_Select_Charmap(loaded.face, FT_ENCODING_UNICODE);
            // Bold was asked for but the chosen file is lighter than demibold, so Draw thickens
            // its outlines instead.
            loaded.synthesiseBold = bold && weight < FC_WEIGHT_DEMIBOLD;
            loaded.ascentPermille = AscentPermille(loaded.face);
        } else {
            loaded.face = nullptr;
        }
        FcPatternDestroy(match);
        return loaded.face ? &loaded : nullptr;
    }
};

FontService::FontService() : impl_(std::make_unique<Impl>()) {}
FontService::~FontService() = default;

// The list is built only once. `listed` is set before fontconfig starts, so a failed start leaves
// an empty list that is never retried. The std::map groups faces by family and orders the names
// bytewise. A family is Japanese when any of its faces covers "ja", and Variable when any of its
// faces is proportional, otherwise Fixed.
const std::vector<FontFamily>& FontService::Families() {
    std::lock_guard guard(impl_->lock);
    if (impl_->listed) return impl_->families;
    impl_->listed = true;
    if (!FcInit()) return impl_->families;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_LANG, FC_SPACING, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    struct Seen {
        bool japanese = false;
        bool anyProportional = false;
    };
    std::map<std::string, Seen> seen;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* family = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) continue;
        Seen& entry = seen[reinterpret_cast<const char*>(family)];
        FcLangSet* languages = nullptr;
        if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
            FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual)
            entry.japanese = true;
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
        // Dual width (CJK monospace) and character cells follow the fixed-pitch rule: one-byte characters
        // take half the width of two-byte ones.
        if (spacing != FC_MONO && spacing != FC_DUAL && spacing != FC_CHARCELL) entry.anyProportional = true;
    }
    if (set) FcFontSetDestroy(set);
    for (const auto& [name, entry] : seen)
        impl_->families.push_back({name, entry.japanese, entry.anyProportional ? FontPitch::Variable : FontPitch::Fixed});
    return impl_->families;
}

// Asks fontconfig on every call, with no caching; an empty `language` adds no language to the
// query. Fontconfig substitutes, so the answer may name a different family than the one asked for.
std::string FontService::BestMatch(std::string_view nameUtf8, std::string_view language) {
    std::lock_guard guard(impl_->lock);
    if (!FcInit()) return {};
    FcPattern* pattern = FcPatternCreate();
    std::string name(nameUtf8), lang(language);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    if (!lang.empty()) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::string family;
    FcChar8* value = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
        family = reinterpret_cast<const char*>(value);
    if (match) FcPatternDestroy(match);
    return family;
}

bool FontService::Draw(std::string_view familyUtf8, bool bold, int emPixels, char32_t codepoint, GlyphCanvas& canvas) {
    std::lock_guard guard(impl_->lock);
    LoadedFace* loaded = impl_->Face(familyUtf8, bold);
    if (!loaded) return false;
    // Here and below, true only means the face exists. A zero size, a character that fails to load
    // or render, or a bitmap that is not monochrome leaves the canvas unchanged.
    if (emPixels <= 0) return true;
    FT_Face face = loaded->face;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(emPixels)) != 0) return true;
    if (FT_Load_Char(face, codepoint, FT_LOAD_TARGET_MONO) != 0) return true;
    FT_GlyphSlot slot = face->glyph;
    if (loaded->synthesiseBold && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_EmboldenXY(&slot->outline, emPixels * 64 / 24, 0);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return true;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return true;
    // Rounded to the nearest pixel: a 16-pixel em at 880 gives (14080 + 500) / 1000 = 14.
    const int baseline = (emPixels * loaded->ascentPermille + 500) / 1000;
    // bitmap_top counts rows above the baseline, so the bitmap's first row lies that many rows
    // above it.
    const int left = slot->bitmap_left, top = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = top + static_cast<int>(row);
        if (y < 0 || y >= canvas.side) continue;
        const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            // Monochrome rows pack eight pixels per byte, the leftmost pixel in the top bit;
            // bitmap.pitch, not width, steps from one row to the next.
            if (!(source[column / 8] & (0x80 >> (column % 8)))) continue;
            const int x = left + static_cast<int>(column);
            if (x < 0 || x >= canvas.side) continue;
            // Clearing a bit marks ink. Drawing never sets bits, so several characters drawn on
            // one canvas overlay each other.
            canvas.bits[static_cast<size_t>(y) * canvas.Stride() + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
        }
    }
    return true;
}

// Bytes below 0x80 are returned as they are, without iconv. Otherwise one or two bytes go through
// a converter kept per thread and code page, reset before each use, into UTF-32LE, and the result
// is assembled little-endian. A lead byte with no second byte is passed alone. A failed
// conversion, or fewer than four output bytes, gives U+FFFD.
char32_t DecodeCharacter(std::string_view bytes, int codePage) {
    if (bytes.empty()) return 0xFFFD;
    const auto lead = static_cast<uint8_t>(bytes[0]);
    if (lead < 0x80) return lead;
    const size_t length = (lead >= 0x81 && lead <= 0xFE && bytes.size() >= 2) ? 2 : 1;
    // One converter per code page and thread: characters are decoded one at a time, often.
    struct Converters {
        iconv_t byPage[2] = {reinterpret_cast<iconv_t>(-1), reinterpret_cast<iconv_t>(-1)};
        ~Converters() {
            for (iconv_t cd : byPage)
                if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        }
    };
    thread_local Converters converters;
    // Slot 1 holds the 936 converter; slot 0 serves every other page, matching the CP932 fallback.
    iconv_t& cd = converters.byPage[codePage == 936 ? 1 : 0];
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-32LE", codePage == 936 ? "CP936" : "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFD;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char input[2] = {bytes[0], length == 2 ? bytes[1] : '\0'};
    unsigned char output[8] = {};
    char* in = input;
    char* out = reinterpret_cast<char*>(output);
    size_t inLeft = length, outLeft = sizeof output;
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || sizeof output - outLeft < 4) return 0xFFFD;
    return static_cast<char32_t>(output[0] | output[1] << 8 | output[2] << 16 | static_cast<uint32_t>(output[3]) << 24);
}

}  // namespace kavrin::platform
