// The fast blend rows in 16-bit lanes: a whole vector of pixels per step, unpacked to two halves of
// 16-bit channels. Products that leave 16 bits are taken apart into their high and low halves, so every
// row still computes the reference formulas exactly. Included by blend_sse2.cpp, blend_avx2.cpp and
// blend_avx512.cpp after every standard header, inside their own namespace and target, with:
//   KAVRIN_W_BYTES          vector width in bytes (16, 32 or 64)
//   KAVRIN_W_MULHI(a, b)    high halves of the signed 16-bit products
//   KAVRIN_W_MULHI_U(a, b)  high halves of the unsigned 16-bit products
//   KAVRIN_W_SUBS_U(a, b)   a - b, unsigned 16 bits, at least 0
//   KAVRIN_W_LOAD(p, lo, hi), KAVRIN_W_STORE(p, lo, hi)  unpack a vector of bytes to 16-bit lanes and back
//   KAVRIN_W_MASK_WEIGHTS(mask, table, &low, &high)  the weights of a vector of pixels, each in its pixel's
//                           four lanes, in the lane order of KAVRIN_W_LOAD; weights of 1 or less as 0; false
//                           when no pixel of the step has a weight above 1
//   KAVRIN_W_QUOTIENT(a, b) min(255, trunc(a / b)) in every lane, a read as unsigned 16 bits, 1 <= b <= 256;
//                           255 for b = 0
//   KAVRIN_W_QUOTIENT_UNLIMITED(a, b)  trunc(a / b) limited to 32767, for 1 <= b <= 256 only
//   KAVRIN_W_ANY(m)         whether any lane of the mask m is set (true always where skipping costs more)
//   KAVRIN_W_TAIL_ROWS()    the row set for the pixels after the last whole step (a narrower set)
//   KAVRIN_W_BLUE_AT_LEAST(mask, t)  a bit for every pixel of the step whose first mask byte is at least t
//                           (0 <= t <= 255), at the pixel's first byte position of a byte movemask
//   KAVRIN_W_STORE_COLOURS(p, lo, hi)  as KAVRIN_W_STORE, leaving the alpha bytes at p as they are
// (all of them undefined again at the end).
// The division modes (divide, dodge, burn, vivid light) are one clamped quotient each, so they need no table.

namespace wide {

typedef int16_t W __attribute__((vector_size(KAVRIN_W_BYTES)));
typedef uint16_t UW __attribute__((vector_size(KAVRIN_W_BYTES)));
constexpr int kLanes = KAVRIN_W_BYTES / 2;
constexpr int kPixelsPerStep = KAVRIN_W_BYTES / 4;
// KAVRIN_W_BLUE_AT_LEAST's value when every pixel of the step has its bit.
constexpr uint64_t kAllBlue = 0x1111111111111111ull >> (64 - KAVRIN_W_BYTES);

enum Variant { kV1, kV2, kV3, kV4, kV5Partial, kV5Full, kV6, kV7 };

inline W Splat(int x) { return W{} + static_cast<int16_t>(x); }
// A value the compiler cannot see through: a product by it stays one multiply instead of shifts and adds.
inline W Opaque(W x) {
#if defined(__clang__)
    asm("" : "+v"(x));  // clang takes 64-byte vectors only in the class of all vector registers
#else
    asm("" : "+x"(x));
#endif
    return x;
}
inline W Shr8u(W x) { return (W)((UW)x >> 8); }  // logical: for products up to 65535
// Products that may leave the signed 16-bit range are formed unsigned, where wrapping is defined.
inline W MulU(W a, W b) { return (W)((UW)a * (UW)b); }
inline W Min(W a, W b) { return a < b ? a : b; }
inline W Max(W a, W b) { return a > b ? a : b; }
inline W Abs(W x) { return x < 0 ? -x : x; }
inline W Clamp255(W x) { return Min(Max(x, Splat(0)), Splat(255)); }
// (x * y) >> 8, arithmetic, exact while the product fits 24 bits and the result 16.
inline W MulShr8(W x, W y) {
    const W low = MulU(x, y);
    const W high = (W)KAVRIN_W_MULHI(x, y);
    return (W)((UW)high << 8) | Shr8u(low);
}
// trunc(x * y / 256) for y >= 0 and |x| * y below 65536.
inline W TruncMulDiv256(W x, W y) {
    const W r = Shr8u(MulU(Abs(x), y));
    return x < 0 ? -r : r;
}
// y + ((w * (x - y)) >> 8) for bytes x, y and 0 <= w <= 256, which is also (x * w + y * (256 - w)) >> 8: the
// difference times 128 and the weight times 2 fit signed 16 bits, and the high half of their product is
// floor((x - y) w / 256). Lanes with any other w get some value without overflow (callers replace it).
inline W Lerp(W x, W y, W w) { return y + (W)KAVRIN_W_MULHI((x - y) << 7, (W)((UW)w << 1)); }
// The same rounded up: y - ((w * (y - x)) >> 8) = (x * w + y * (256 - w) + 255) >> 8.
inline W LerpUp(W x, W y, W w) { return y - (W)KAVRIN_W_MULHI((y - x) << 7, (W)((UW)w << 1)); }
// trunc(x / 255) for x as unsigned 16 bits: (x * 0x8081) >> 23, exact over all of 0..65535.
inline W Div255(W x) { return (W)((UW)KAVRIN_W_MULHI_U(x, Splat(0x8081)) >> 7); }

// Each pixel's alpha lane copied into its four lanes.
#define KAVRIN_W_ALPHA_16 3, 3, 3, 3, 7, 7, 7, 7
#define KAVRIN_W_ALPHA_32 KAVRIN_W_ALPHA_16, 11, 11, 11, 11, 15, 15, 15, 15
#define KAVRIN_W_ALPHA_64 KAVRIN_W_ALPHA_32, 19, 19, 19, 19, 23, 23, 23, 23, 27, 27, 27, 27, 31, 31, 31, 31
#if KAVRIN_W_BYTES == 16
#define KAVRIN_W_ALPHA_INDEX KAVRIN_W_ALPHA_16
#elif KAVRIN_W_BYTES == 32
#define KAVRIN_W_ALPHA_INDEX KAVRIN_W_ALPHA_32
#else
#define KAVRIN_W_ALPHA_INDEX KAVRIN_W_ALPHA_64
#endif
#if defined(__clang__)
// clang's shuffle takes the lane numbers as constants, not as a vector.
inline W AlphaOf(W s) { return __builtin_shufflevector(s, s, KAVRIN_W_ALPHA_INDEX); }
#else
constexpr W kAlphaIndex = {KAVRIN_W_ALPHA_INDEX};
inline W AlphaOf(W s) { return __builtin_shuffle(s, kAlphaIndex); }
#endif
#undef KAVRIN_W_ALPHA_16
#undef KAVRIN_W_ALPHA_32
#undef KAVRIN_W_ALPHA_64
#undef KAVRIN_W_ALPHA_INDEX

// Soft light. With K1(d) = 16384 - c, 1 <= c <= 16 (c = ceil(sqrt(256 - d)) or its integral root), and
// x = s - 128: for s < 128, (x K1) >> 15 = floor(x / 2 + |x| c / 32768) where the added part lies in (0, 1/16],
// so it is x >> 1; for s >= 128 and d > 32, (x K1) >> 16 = floor(x / 4 - x c / 65536) where the part taken
// away lies in [0, 1/32), which (x 16383) >> 16 matches. Only the dark corner (s >= 128, d <= 32) needs K2(d);
// there (x K2) >> 15 = (2x K2) >> 16 with 2x K2 < 2^23.
// K2(d) = trunc(16384 - (768 - 8d) sqrt(256 - d)) for d <= 32 without a root: it lies below the line
// 4096 + 152d by an amount that grows nearly as 0.227 d^2, and ceil(d^2 (14856 + 13d) / 65536) is that amount
// rounded up for every one of the 33 d (so is any constant from 14850 to 14862 in place of 14856); the signed
// high half of d^2 times the negated factor is minus that ceiling. Lanes with a larger d get some value (the
// products wrap as unsigned) that is not used.
inline W DarkSoftLightK2(W d) {
    const W square = MulU(d, d);
    return 4096 + MulU(d, Opaque(Splat(152))) + (W)KAVRIN_W_MULHI(square, MulU(d, Opaque(Splat(-13))) - 14856);
}
// All three cases are d + mulhi(2x, g) for one factor g: below 128, (2x 16383) >> 16 = floor(x / 2 + |x| /
// 32768) = x >> 1; above, (2x 8191) >> 16 = floor(x / 4 - x / 32768) is (x 16383) >> 16 for 0 <= x < 128 (both
// are k - 1 at x = 4k and k for the three values above it); in the dark corner g = K2(d).
inline W SoftLight(W s, W d) {
    const W below = Splat(128) > s;
    const W dark = (Splat(33) > d) & ~below;
    const W light = Splat(8191) + (below & Splat(8192));
    const W g = KAVRIN_W_ANY(dark) ? light + (dark & (DarkSoftLightK2(d) - light)) : light;
    return Clamp255(d + (W)KAVRIN_W_MULHI(s + s - 256, g));
}

// Vivid light. For 0 < s < 128 the numerator 510 s - 65025 + 255 d is 255 (2s + d - 255); where it is not
// positive the result is 0, and so it is for s = 0 (divided by 1). The divisor, 2s below 128 and 510 - 2s from
// there, is the smaller of the two; it is 0 only for s = 255, where the quotient is 255.
// The numerator's factor max(0, d + min(0, 2s - 255)) is min(d, max(0, d + 2s - 255)): one saturating
// subtraction and a minimum.
inline W VividLight(W s, W d) {
    const W twice = s + s;
    const W a = MulU(Opaque(Splat(255)), Min((W)KAVRIN_W_SUBS_U(d + twice, Splat(255)), d));
    return (W)KAVRIN_W_QUOTIENT(a, Min(Max(twice, Splat(1)), 510 - twice));
}

// Overlay with x deciding (hard light is the same with s and d swapped): trunc(2xy / 255) below 128, y at 128,
// 2x - 257 + trunc((512 - 2x) y / 255) above. One product serves all three: the factor min(2x, 512 - 2x), and
// 2x - 257 added only above 128. At 128 the quotient trunc(256 y / 255) is y, or 256 for y = 255, which the
// limit to 255 takes back; above 128 the sum is at most 255 already, below it the quotient is at most 2x.
inline W Overlay(W x, W y) {
    const W twice = x + x;
    const W q = Div255(MulU(Min(twice, 512 - twice), y));
    return Min(q + Max(twice - 257, Splat(0)), Splat(255));
}

template <int Mode>
inline W Formula(W s, W d) {
    if constexpr (Mode == 0) return s;
    else if constexpr (Mode == 1) return Min(s + d, Splat(255));
    else if constexpr (Mode == 2) return Max(s - d, Splat(0));
    else if constexpr (Mode == 3) return Shr8u(MulU(d, s + 1));
    else if constexpr (Mode == 5) return d + s - Shr8u(MulU(d, s + 1));
    else if constexpr (Mode == 6) return Max(s, d);
    else if constexpr (Mode == 7) return Min(s, d);
    else if constexpr (Mode == 8) return Abs(s - d);
    else if constexpr (Mode == 9) return (s + d - 2 * Div255(MulU(s, d))) & 255;
    else if constexpr (Mode == 10) return Overlay(d, s);
    else if constexpr (Mode == 13) return Clamp255(s + d - 255);
    else if constexpr (Mode == 14) return Overlay(s, d);
    else if constexpr (Mode == 17) return Clamp255(d + 2 * s - 256);
    else if constexpr (Mode == 18) return s < 128 ? Min(d, 2 * s) : Max(d, 2 * s - 255);
    // Divide: d = 0 divides by 1, which gives 0 for s = 0 and at least 255 otherwise, as the formula wants.
    else if constexpr (Mode == 4)
        return Min((W)KAVRIN_W_QUOTIENT_UNLIMITED(MulU(s, Opaque(Splat(255))), Max(d, Splat(1))), Splat(255));
    else if constexpr (Mode == 11) return Min((W)KAVRIN_W_QUOTIENT_UNLIMITED((W)((UW)d << 8), 256 - s), Splat(255));
    // Burn: 255 - min(255, q) is the saturating 255 - q.
    else if constexpr (Mode == 12)
        return (W)KAVRIN_W_SUBS_U(Splat(255), (W)KAVRIN_W_QUOTIENT_UNLIMITED((W)((UW)(255 - d) << 8), s + 1));
    else if constexpr (Mode == 15) return SoftLight(s, d);
    else return VividLight(s, d);
}

template <int Mode, Variant Var>
inline W Channel(W s, W d, W a, W op, W m) {
    if constexpr (Mode == 0) {
        if constexpr (Var == kV1) return s;
        if constexpr (Var == kV2) return Lerp(s, d, op);  // = d - ceil(op (d - s) / 256)
        if constexpr (Var == kV3) return Lerp(s, d, a + 1);
        if constexpr (Var == kV4) {
            const W w = Shr8u(MulU(op, a));
            return Shr8u(MulU(d, 256 - w)) + Shr8u(MulU(s, w + 1));
        }
        if constexpr (Var == kV5Partial || Var == kV5Full) return LerpUp(s, d, m);
        if constexpr (Var == kV6) return LerpUp(s, d, Shr8u(MulU(m - 1, a + 1)));
        if constexpr (Var == kV7) return LerpUp(s, d, Shr8u(MulU(m, a)));
    } else if constexpr (Mode == 3) {
        const W u = Div255(MulU(s, d)), p = Shr8u(MulU(s, d));
        if constexpr (Var == kV1) return Formula<3>(s, d);
        if constexpr (Var == kV2) return u + Shr8u(MulU(d - u, 256 - op));
        if constexpr (Var == kV3) return Shr8u(MulU(p, a + 1)) + Shr8u(MulU(d, 256 - a));
        if constexpr (Var == kV4) {
            const W w = Shr8u(MulU(op, a));
            return Shr8u(MulU(d, 256 - w)) + Shr8u(MulU(p, w + 1));
        }
        if constexpr (Var == kV5Partial || Var == kV5Full) return d - Shr8u(MulU(d - u, m));
        if constexpr (Var == kV6 || Var == kV7) return d - Shr8u(MulU(d - u, MulShr8(m, a + 1)));
    } else if constexpr (Mode == 5) {
        const W u = Div255(MulU(s, d)), q = 255 - Shr8u(MulU(255 - d, 255 - s));
        if constexpr (Var == kV1) return Formula<5>(s, d);
        if constexpr (Var == kV2) return d + Shr8u(MulU(s - u, op));
        if constexpr (Var == kV3) return Shr8u(MulU(d, 256 - a)) + Shr8u(MulU(q, a + 1));
        if constexpr (Var == kV4) {
            const W w = Shr8u(MulU(op, a));
            return Shr8u(MulU(d, 256 - w)) + Shr8u(MulU(q, w + 1));
        }
        if constexpr (Var == kV5Partial || Var == kV5Full) return d + Shr8u(MulU(m, s - u));
        if constexpr (Var == kV6 || Var == kV7) return d + Shr8u(MulU(MulShr8(m, a + 1), s - u));
    } else if constexpr (Mode == 8) {
        const W t = Abs(s - d);
        if constexpr (Var == kV1) return t;
        if constexpr (Var == kV2) return d + TruncMulDiv256(t - d, op);
        if constexpr (Var == kV3) return d + TruncMulDiv256(t - d, a);
        if constexpr (Var == kV4) return d + TruncMulDiv256(MulShr8(a + 1, t - d), op);
        if constexpr (Var == kV5Partial) return d + MulShr8(t - d, m);
        if constexpr (Var == kV5Full) return d + TruncMulDiv256(t - d, m);
        if constexpr (Var == kV6) return d + TruncMulDiv256(MulShr8(a + 1, t - d), m);
        if constexpr (Var == kV7) return d + MulShr8(t - d, MulShr8(m, a + 1));
    } else {
        const W t = Formula<Mode>(s, d);
        if constexpr (Var == kV1) return t;
        if constexpr (Var == kV2) return Lerp(t, d, op);  // = d - ((op (d - t) + 255) >> 8)
        if constexpr (Var == kV3) return Lerp(t, d, a + 1);
        // d + ((w * (((a + 1) * (t - d)) >> 8)) >> 8): the inner step is the V3 result y, and d + ((w (y - d)) >> 8).
        if constexpr (Var == kV4) return Lerp(Lerp(t, d, a + 1), d, op);
        if constexpr (Var == kV5Partial || Var == kV5Full) return Lerp(t, d, m);
        if constexpr (Var == kV6) return Lerp(Lerp(t, d, a + 1), d, m);
        if constexpr (Var == kV7) return Lerp(t, d, MulShr8(m, a + 1));
    }
    return d;
}

template <int Mode, Variant Var>
inline W BlendHalf(W s, W d, W op, W m) {
    return Channel<Mode, Var>(s, d, AlphaOf(s), op, m);
}

template <int Mode, Variant Var>
void Row(uint8_t* dst, const uint8_t* src, size_t bytes, int op) {
    const size_t pixels = bytes / 4;
    const W opv = Splat(op);
    size_t i = 0;
    for (; i + kPixelsPerStep <= pixels; i += kPixelsPerStep) {
        W sLow, sHigh, dLow, dHigh;
        KAVRIN_W_LOAD(src + i * 4, sLow, sHigh);
        KAVRIN_W_LOAD(dst + i * 4, dLow, dHigh);
        const W rLow = BlendHalf<Mode, Var>(sLow, dLow, opv, W{});
        const W rHigh = BlendHalf<Mode, Var>(sHigh, dHigh, opv, W{});
        // V1 and V2 write all four bytes, the others the colours only.
        if constexpr (Var == kV1 || Var == kV2) KAVRIN_W_STORE(dst + i * 4, rLow, rHigh);
        else KAVRIN_W_STORE_COLOURS(dst + i * 4, rLow, rHigh);
    }
    if (i < pixels) {
        const BlendRowSet& ref = KAVRIN_W_TAIL_ROWS();
        const int index = Mode * 2 + ((Var == kV1 || Var == kV3) ? 1 : 0);
        ((Var == kV1 || Var == kV2) ? ref.plain : ref.alpha)[index](dst + i * 4, src + i * 4, (pixels - i) * 4, op);
    }
}

// Mask weights at or below 1 leave a pixel alone; they are held as 0 so that they fit 16 bits.
template <int Mode, Variant Var, bool MayLeave>
inline void MaskedStep(uint8_t* dst, const uint8_t* src, W mLow, W mHigh) {
    W sLow, sHigh, dLow, dHigh;
    KAVRIN_W_LOAD(src, sLow, sHigh);
    KAVRIN_W_LOAD(dst, dLow, dHigh);
    W rLow = BlendHalf<Mode, Var>(sLow, dLow, W{}, mLow);
    W rHigh = BlendHalf<Mode, Var>(sHigh, dHigh, W{}, mHigh);
    if constexpr (MayLeave) {
        rLow = mLow > 1 ? rLow : dLow;
        rHigh = mHigh > 1 ? rHigh : dHigh;
    }
    KAVRIN_W_STORE_COLOURS(dst, rLow, rHigh);
}

// A step all at mask weight 256, the full weight of a transition at full opacity: without alpha that is the
// mode's own result (multiply and screen through their exact quotient by 255), with alpha the general rows'
// values at a weight the compiler sees.
template <int Mode, Variant Var>
inline W FullWeightChannel(W s, W d) {
    if constexpr (Var == kV5Partial || Var == kV5Full) {
        if constexpr (Mode == 0) return s;
        else if constexpr (Mode == 3) return Div255(MulU(s, d));
        else if constexpr (Mode == 5) return d + s - Div255(MulU(s, d));
        else return Formula<Mode>(s, d);
    } else {
        return Channel<Mode, Var>(s, d, AlphaOf(s), W{}, Splat(256));
    }
}
template <int Mode, Variant Var>
inline void FullWeightStep(uint8_t* dst, const uint8_t* src) {
    W sLow, sHigh, dLow, dHigh;
    KAVRIN_W_LOAD(src, sLow, sHigh);
    KAVRIN_W_LOAD(dst, dLow, dHigh);
    const W rLow = FullWeightChannel<Mode, Var>(sLow, dLow), rHigh = FullWeightChannel<Mode, Var>(sHigh, dHigh);
    KAVRIN_W_STORE_COLOURS(dst, rLow, rHigh);
}

template <int Mode, Variant Var>
void MaskedRow(uint8_t* dst, const uint8_t* src, const uint8_t* mask, size_t bytes, const MaskTable& maskTable) {
    // Steps whose mask values all lie in one of the table's runs need no weights looked up.
    if (maskTable.skipBelow == 256) return;  // no mask value draws anything
    const bool canSkip = maskTable.skipBelow > 0, canFull = maskTable.fullFrom < 256;
    const W fullWeight = Splat(maskTable.fullWeight);
    const size_t pixels = bytes / 4;
    size_t i = 0;
    for (; i + kPixelsPerStep <= pixels; i += kPixelsPerStep) {
        if (canSkip && KAVRIN_W_BLUE_AT_LEAST(mask + i * 4, maskTable.skipBelow) == 0) continue;
        if (canFull && KAVRIN_W_BLUE_AT_LEAST(mask + i * 4, maskTable.fullFrom) == kAllBlue) {
            if (maskTable.fullWeight == 256) FullWeightStep<Mode, Var>(dst + i * 4, src + i * 4);
            else MaskedStep<Mode, Var, false>(dst + i * 4, src + i * 4, fullWeight, fullWeight);
            continue;
        }
        W mLow, mHigh;
        if (!KAVRIN_W_MASK_WEIGHTS(mask + i * 4, maskTable.weights.data(), &mLow, &mHigh)) continue;
        MaskedStep<Mode, Var, true>(dst + i * 4, src + i * 4, mLow, mHigh);
    }
    if (i < pixels) {
        const BlendRowSet& ref = KAVRIN_W_TAIL_ROWS();
        const int index = Mode * 2 + ((Var == kV5Full || Var == kV6) ? 1 : 0);
        ((Var == kV5Partial || Var == kV5Full) ? ref.masked : ref.maskedAlpha)[index](dst + i * 4, src + i * 4,
                                                                                    mask + i * 4, (pixels - i) * 4,
                                                                                    maskTable);
    }
}

template <int Mode>
void FillMode(BlendRowSet& set) {
    if constexpr (Mode != 0) set.plain[Mode * 2 + 1] = Row<Mode, kV1>;
    set.plain[Mode * 2] = Row<Mode, kV2>;
    set.alpha[Mode * 2] = Row<Mode, kV4>;
    set.alpha[Mode * 2 + 1] = Row<Mode, kV3>;
    set.masked[Mode * 2] = MaskedRow<Mode, kV5Partial>;
    set.masked[Mode * 2 + 1] = MaskedRow<Mode, kV5Full>;
    set.maskedAlpha[Mode * 2] = MaskedRow<Mode, kV7>;
    set.maskedAlpha[Mode * 2 + 1] = MaskedRow<Mode, kV6>;
}

template <int... Modes>
void FillSet(BlendRowSet& set, std::integer_sequence<int, Modes...>) {
    (FillMode<Modes>(set), ...);
}

}  // namespace wide

// The parameters above are this inclusion's own.
#undef KAVRIN_W_BYTES
#undef KAVRIN_W_MULHI
#undef KAVRIN_W_MULHI_U
#undef KAVRIN_W_SUBS_U
#undef KAVRIN_W_LOAD
#undef KAVRIN_W_STORE
#undef KAVRIN_W_MASK_WEIGHTS
#undef KAVRIN_W_TAIL_ROWS
#undef KAVRIN_W_BLUE_AT_LEAST
#undef KAVRIN_W_ANY
#undef KAVRIN_W_STORE_COLOURS
#undef KAVRIN_W_QUOTIENT
#undef KAVRIN_W_QUOTIENT_UNLIMITED
