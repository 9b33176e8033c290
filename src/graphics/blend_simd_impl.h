// The fast blend rows, written once over GCC vector types and compiled per instruction set by
// blend_sse2.cpp and blend_avx2.cpp (each inside its own namespace and target). Every row computes the
// reference formulas exactly, in 32-bit lanes, KAVRIN_SIMD_PIXELS pixels (four channels each) per vector;
// the pixels left over at the end of a row go through the reference row. Include only after every standard header: the code here must not
// instantiate library templates under a wider target.
//
// Needs before inclusion: KAVRIN_SIMD_PIXELS (1 or 2); KAVRIN_SIMD_LOOKUP(table, index), a V of the bytes
// table[index] (LookupEach, or a gather where the instruction set has one); optionally KAVRIN_SIMD_LOAD(p) and
// KAVRIN_SIMD_STORE(p, v).

namespace {

constexpr int kStep = KAVRIN_SIMD_PIXELS;
constexpr int kLanes = 4 * kStep;
typedef int32_t V __attribute__((vector_size(16 * KAVRIN_SIMD_PIXELS)));
typedef uint8_t B8 __attribute__((vector_size(4 * KAVRIN_SIMD_PIXELS)));

// Lane k holds channel k % 4 of pixel k / 4.
#if KAVRIN_SIMD_PIXELS == 1
constexpr V kAlphaIndex = {3, 3, 3, 3};
constexpr V kColourLanes = {-1, -1, -1, 0};
#elif KAVRIN_SIMD_PIXELS == 2
constexpr V kAlphaIndex = {3, 3, 3, 3, 7, 7, 7, 7};
constexpr V kColourLanes = {-1, -1, -1, 0, -1, -1, -1, 0};
#else
#error "KAVRIN_SIMD_PIXELS must be 1 or 2"
#endif

enum Variant { kV1, kV2, kV3, kV4, kV5Partial, kV5Full, kV6, kV7 };

// Widening loads and narrowing stores (low byte of each lane): the generic conversions compile to
// scalar code, so the instruction set's own unpack and shuffle are used where the includer gives them.
#ifdef KAVRIN_SIMD_LOAD
inline V Load(const uint8_t* p) { return KAVRIN_SIMD_LOAD(p); }
inline void Store(uint8_t* p, V v) { KAVRIN_SIMD_STORE(p, v); }
#else
inline V Load(const uint8_t* p) {
    B8 b;
    __builtin_memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, V);
}
inline void Store(uint8_t* p, V v) {
    B8 b = __builtin_convertvector(v, B8);
    __builtin_memcpy(p, &b, sizeof b);
}
#endif
inline V Splat(int x) { return V{} + x; }
inline V Min(V a, V b) { return a < b ? a : b; }
inline V Max(V a, V b) { return a > b ? a : b; }
inline V Abs(V x) { return x < 0 ? -x : x; }
inline V Clamp255(V x) { return Min(Max(x, Splat(0)), Splat(255)); }
// trunc(x / 255) for 0 <= x <= 65534.
inline V Div255(V x) { return (x + 1 + (x >> 8)) >> 8; }
// trunc(x / 256) for any sign.
inline V TruncDiv256(V x) { return (x + ((x >> 31) & 255)) >> 8; }
inline V AlphaOf(V s) { return __builtin_shuffle(s, kAlphaIndex); }
inline V LookupEach(const uint8_t* table, V index) {
    V r;
    for (int k = 0; k < kLanes; ++k) r[k] = table[index[k]];
    return r;
}

typedef float F __attribute__((vector_size(sizeof(V))));
// trunc(a / b) for |a| < 2^17 and 1 <= b <= 510, exact wherever the callers do not clamp the result away:
// both operands are exact as floats, and a quotient that is not an integer stays at least 1/510 away from
// one, far beyond the rounding error of a quotient below 256 (a lane with b = 0 gives garbage to be masked).
inline V TruncDiv(V a, V b) {
    return __builtin_convertvector(__builtin_convertvector(a, F) / __builtin_convertvector(b, F), V);
}

template <int Mode>
inline V Formula(V s, V d, const uint8_t* table) {
    if constexpr (Mode == 0) return s;
    else if constexpr (Mode == 1) return Min(s + d, Splat(255));
    else if constexpr (Mode == 2) return Max(s - d, Splat(0));
    else if constexpr (Mode == 3) return (d * (s + 1)) >> 8;
    else if constexpr (Mode == 5) return d + s - ((d * (s + 1)) >> 8);
    else if constexpr (Mode == 6) return Max(s, d);
    else if constexpr (Mode == 7) return Min(s, d);
    else if constexpr (Mode == 8) return Abs(s - d);
    else if constexpr (Mode == 9) return (s + d - 2 * Div255(s * d)) & 255;
    else if constexpr (Mode == 10) {
        const V low = Div255(2 * d * s), high = 2 * d - 257 + Div255((512 - 2 * d) * s);
        return d < 128 ? low : (d == 128 ? s : high);
    } else if constexpr (Mode == 13) return Clamp255(s + d - 255);
    else if constexpr (Mode == 14) {
        const V low = Div255(2 * s * d), high = 2 * s - 257 + Div255((512 - 2 * s) * d);
        return s < 128 ? low : (s == 128 ? d : high);
    } else if constexpr (Mode == 17) return Clamp255(d + 2 * s - 256);
    else if constexpr (Mode == 18) return s < 128 ? Min(d, 2 * s) : Max(d, 2 * s - 255);
    else if constexpr (Mode == 4) {
        const V q = Min(TruncDiv(255 * s, d), Splat(255));
        return d == 0 ? (s == 0 ? Splat(0) : Splat(255)) : q;
    } else if constexpr (Mode == 11) return Min(TruncDiv(256 * d, 256 - s), Splat(255));
    else if constexpr (Mode == 12) return Max(255 - TruncDiv(256 * (255 - d), s + 1), Splat(0));
    else if constexpr (Mode == 16) {
        const V low = Max(TruncDiv(510 * s - 65025 + 255 * d, 2 * s), Splat(0));
        const V high = Min(TruncDiv(255 * d, 510 - 2 * s), Splat(255));
        return s == 0 ? Splat(0) : (s < 128 ? low : (s < 255 ? high : Splat(255)));
    } else return KAVRIN_SIMD_LOOKUP(table, s * 256 + d);
}

template <int Mode, Variant Var>
inline V Channel(V s, V d, V t, V a, V op, V m) {
    if constexpr (Mode == 0) {
        if constexpr (Var == kV1) return s;
        if constexpr (Var == kV2) return d + ((op * (s - d)) >> 8);  // = d - ceil(op (d - s) / 256)
        if constexpr (Var == kV3) return d + (((a + 1) * (s - d)) >> 8);
        if constexpr (Var == kV4) {
            const V w = (op * a) >> 8;
            return ((d * (256 - w)) >> 8) + ((s * (w + 1)) >> 8);
        }
        if constexpr (Var == kV5Partial || Var == kV5Full) return d - ((m * (d - s)) >> 8);
        if constexpr (Var == kV6) {
            const V w = ((m - 1) * (a + 1)) >> 8;
            return d - (((d - s) * w) >> 8);
        }
        if constexpr (Var == kV7) {
            const V w = (m * a) >> 8;
            return d - ((w * (d - s)) >> 8);
        }
    } else if constexpr (Mode == 3) {
        const V u = Div255(s * d), p = (s * d) >> 8;
        if constexpr (Var == kV1) return t;
        if constexpr (Var == kV2) return u + (((d - u) * (256 - op)) >> 8);
        if constexpr (Var == kV3) return ((p * (a + 1)) >> 8) + ((d * (256 - a)) >> 8);
        if constexpr (Var == kV4) {
            const V w = (op * a) >> 8;
            return ((d * (256 - w)) >> 8) + ((p * (w + 1)) >> 8);
        }
        if constexpr (Var == kV5Partial || Var == kV5Full) return d - (((d - u) * m) >> 8);
        if constexpr (Var == kV6 || Var == kV7) {
            const V w = (m * (a + 1)) >> 8;
            return d - (((d - u) * w) >> 8);
        }
    } else if constexpr (Mode == 5) {
        const V u = Div255(s * d), q = 255 - (((255 - d) * (255 - s)) >> 8);
        if constexpr (Var == kV1) return t;
        if constexpr (Var == kV2) return d + (((s - u) * op) >> 8);
        if constexpr (Var == kV3) return ((d * (256 - a)) >> 8) + ((q * (a + 1)) >> 8);
        if constexpr (Var == kV4) {
            const V w = (op * a) >> 8;
            return ((d * (256 - w)) >> 8) + ((q * (w + 1)) >> 8);
        }
        if constexpr (Var == kV5Partial || Var == kV5Full) return d + ((m * (s - u)) >> 8);
        if constexpr (Var == kV6 || Var == kV7) {
            const V w = (m * (a + 1)) >> 8;
            return d + ((w * (s - u)) >> 8);
        }
    } else if constexpr (Mode == 8) {
        if constexpr (Var == kV1) return t;
        if constexpr (Var == kV2) return d + TruncDiv256((t - d) * op);
        if constexpr (Var == kV3) return d + TruncDiv256((t - d) * a);
        if constexpr (Var == kV4) return d + TruncDiv256(op * (((a + 1) * (t - d)) >> 8));
        if constexpr (Var == kV5Partial) return d + (((t - d) * m) >> 8);
        if constexpr (Var == kV5Full) return d + TruncDiv256((t - d) * m);
        if constexpr (Var == kV6) return d + TruncDiv256(m * (((a + 1) * (t - d)) >> 8));
        if constexpr (Var == kV7) {
            const V w = (m * (a + 1)) >> 8;
            return d + (((t - d) * w) >> 8);
        }
    } else {
        if constexpr (Var == kV1) return t;
        if constexpr (Var == kV2) return d + ((op * (t - d)) >> 8);  // = d - ((op (d - t) + 255) >> 8)
        if constexpr (Var == kV3) return d + (((a + 1) * (t - d)) >> 8);
        if constexpr (Var == kV4) return d + ((op * (((a + 1) * (t - d)) >> 8)) >> 8);
        if constexpr (Var == kV5Partial || Var == kV5Full) return d + (((t - d) * m) >> 8);
        if constexpr (Var == kV6) return d + ((m * (((a + 1) * (t - d)) >> 8)) >> 8);
        if constexpr (Var == kV7) {
            const V w = (m * (a + 1)) >> 8;
            return d + (((t - d) * w) >> 8);
        }
    }
    return d;
}

template <int Mode, Variant Var>
void FastRow(uint8_t* dst, const uint8_t* src, size_t bytes, int op) {
    const size_t pixels = bytes / 4;
    size_t i = 0;
    if constexpr (Mode == 0 && Var == kV1) {
        __builtin_memmove(dst, src, pixels * 4);
        return;
    } else {
        const uint8_t* table = GetBlendTables().mode[Mode].entries;
        const V opv = Splat(op);
        for (; i + kStep <= pixels; i += kStep) {
            const V s = Load(src + i * 4), d = Load(dst + i * 4);
            const V t = (Var == kV1 || Var == kV2 || (Mode != 0 && Mode != 3 && Mode != 5)) ? Formula<Mode>(s, d, table)
                                                                                              : d;
            V r = Channel<Mode, Var>(s, d, t, AlphaOf(s), opv, V{});
            if constexpr (Var != kV1 && Var != kV2) r = (r & kColourLanes) | (d & ~kColourLanes);
            Store(dst + i * 4, r);
        }
        if (i < pixels) {
            const BlendRowSet& ref = ReferenceBlendRows();
            const int index = Mode * 2 + ((Var == kV1 || Var == kV3) ? 1 : 0);
            ((Var == kV1 || Var == kV2) ? ref.plain : ref.alpha)[index](dst + i * 4, src + i * 4, (pixels - i) * 4, op);
        }
    }
}

template <int Mode, Variant Var>
void FastMaskedRow(uint8_t* dst, const uint8_t* src, const uint8_t* mask, size_t bytes, const int32_t* maskTable) {
    const size_t pixels = bytes / 4;
    const uint8_t* table = GetBlendTables().mode[Mode].entries;
    size_t i = 0;
    for (; i + kStep <= pixels; i += kStep) {
        V m;
        int any = 0;
        for (int p = 0; p < kStep; ++p) {
            const int32_t w = maskTable[mask[(i + static_cast<size_t>(p)) * 4]];
            any |= w > 1;
            for (int c = 0; c < 4; ++c) m[p * 4 + c] = w;
        }
        if (!any) continue;
        const V s = Load(src + i * 4), d = Load(dst + i * 4);
        const V t = (Mode != 0 && Mode != 3 && Mode != 5) ? Formula<Mode>(s, d, table) : d;
        V r = Channel<Mode, Var>(s, d, t, AlphaOf(s), V{}, m);
        r = (m > 1) & kColourLanes ? r : d;
        Store(dst + i * 4, r);
    }
    if (i < pixels) {
        const BlendRowSet& ref = ReferenceBlendRows();
        const int index = Mode * 2 + ((Var == kV5Full || Var == kV6) ? 1 : 0);
        ((Var == kV5Partial || Var == kV5Full) ? ref.masked : ref.maskedAlpha)[index](dst + i * 4, src + i * 4,
                                                                                    mask + i * 4, (pixels - i) * 4, maskTable);
    }
}

template <int Mode>
void FillFastMode(BlendRowSet& set) {
    set.plain[Mode * 2] = FastRow<Mode, kV2>;
    set.plain[Mode * 2 + 1] = FastRow<Mode, kV1>;
    set.alpha[Mode * 2] = FastRow<Mode, kV4>;
    set.alpha[Mode * 2 + 1] = FastRow<Mode, kV3>;
    set.masked[Mode * 2] = FastMaskedRow<Mode, kV5Partial>;
    set.masked[Mode * 2 + 1] = FastMaskedRow<Mode, kV5Full>;
    set.maskedAlpha[Mode * 2] = FastMaskedRow<Mode, kV7>;
    set.maskedAlpha[Mode * 2 + 1] = FastMaskedRow<Mode, kV6>;
}

template <int... Modes>
void FillFastSet(BlendRowSet& set, std::integer_sequence<int, Modes...>) {
    (FillFastMode<Modes>(set), ...);
}

}  // namespace
