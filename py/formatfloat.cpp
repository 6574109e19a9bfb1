// Float to decimal text. The digits are an integer mantissa of at most 9
// digits, computed in single precision with the rounding error of the
// scaling carried along (fused multiply-adds), so that the mantissa is the
// nearest one without wider arithmetic. Each text is read back with the
// number parser; when it does not read back as the same stored float,
// mantissas near it are tried (the parser rounds on its own). From 6 digits
// on, one digit more is computed only while no text of the digits so far
// reads back, so digits beyond those that matter are written as zeros, and
// the shortest-repr mode stops at the first text that reads back.
#include "py/formatfloat.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "py/misc.h"
#include "py/parsenum.h"

namespace {

constexpr size_t MIN_BUF_SIZE = OX_FORMAT_FLOAT_MIN_BUF_SIZE;
constexpr int MAX_DIGITS = 9;        // digits computed; more are written as zeros
constexpr int START_DIGITS = 6;      // digits tried first
constexpr int MAX_CORRECTION_STEPS = 12;
constexpr int SHORTEST_G_THRESHOLD = 16;

constexpr uint32_t pow10_u32[MAX_DIGITS + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
};

// 5^1 .. 5^10, exact in single precision.
constexpr float pow5_small[11] = {
    1.0f, 5.0f, 25.0f, 125.0f, 625.0f, 3125.0f, 15625.0f, 78125.0f, 390625.0f, 1953125.0f, 9765625.0f,
};

// floor(log10(f)) for a finite f > 0: estimated from the binary exponent
// and corrected against the powers of ten as floats.
int decimal_exponent(float f) {
    int bexp;
    (void)frexpf(f, &bexp);
    int e = static_cast<int>(floorf(static_cast<float>(bexp - 1) * 0.30103f));
    while (e < 38 && f >= ox_decimal_exp(1.0f, e + 1)) {
        ++e;
    }
    while (e > -45 && f < ox_decimal_exp(1.0f, e)) {
        --e;
    }
    return e;
}

// h * 5^k as hi + lo, hi the rounded product and lo its error: 5^k is
// applied in exact factors of at most 5^10 whose rounding errors a fused
// multiply-add yields exactly. *exact tells that hi + lo is the product
// without any rounding. The intermediate values must stay in the normal
// range for lo to be accurate.
void mul_pow5_split(float h, int k, float *hi, float *lo, bool *exact) {
    float l = 0.0f;
    *exact = true;
    for (int j = k; j != 0;) {
        int c = j > 0 ? (j > 10 ? 10 : j) : (j < -10 ? 10 : -j);
        float p = pow5_small[c];
        float nh;
        if (j > 0) {
            nh = h * p;
            float r = fmaf(h, p, -nh);  // exact
            if (l != 0.0f) {
                *exact = false;
                l = fmaf(l, p, r);
            } else {
                l = r;
            }
            j -= c;
        } else {
            nh = h / p;
            float r = fmaf(-nh, p, h);  // exact: h - nh * p
            if (r != 0.0f || l != 0.0f) {
                *exact = false;
            }
            l = (r + l) / p;
            j += c;
        }
        h = nh;
    }
    float s = h + l;  // |l| <= |h|: the error of the sum is exact
    *lo = l - (s - h);
    *hi = s;
}

// f * 10^k as hi + lo (see above): the factor 2^k is exact. Beyond the
// normal range the error is unknown: lo is 0 and *exact false.
void scale_pow10_split(float f, int k, float *hi, float *lo, bool *exact) {
    float h = ldexpf(f, k);
    if (!std::isnormal(h)) {
        *hi = ox_decimal_exp(f, k);
        *lo = 0.0f;
        *exact = false;
        return;
    }
    mul_pow5_split(h, k, hi, lo, exact);
}

// hi + lo (below 2^32) rounded to the nearest integer. An exact half goes
// to the even integer, so that of two equally near mantissas the one
// ending in 0 wins over its neighbour.
uint32_t round_split(float hi, float lo, bool exact) {
    float hi_int = floorf(hi);
    float lo_int = floorf(lo);
    int64_t m = static_cast<int64_t>(hi_int) + static_cast<int64_t>(lo_int);
    // frac + err is the exact fraction in [0, 2) (two-sum).
    float a = hi - hi_int;
    float b = lo - lo_int;
    float frac = a + b;
    float bb = frac - a;
    float err = (a - (frac - bb)) + (b - bb);
    if (frac >= 1.0f) {
        ++m;
        frac -= 1.0f;
    }
    if (frac > 0.5f || (frac == 0.5f && err > 0.0f)) {
        ++m;
    } else if (frac == 0.5f && err == 0.0f) {
        m += exact ? (m & 1) : 1;
    }
    return m < 0 ? 0 : m > INT64_C(0xffffffff) ? 0xffffffffu : static_cast<uint32_t>(m);
}

// round(f * 10^k): the digits of the mantissa (at most 9 of them, possibly
// one more when f rounds up to the next power of ten).
uint32_t scaled_mantissa(float f, int k) {
    float hi, lo;
    bool exact;
    scale_pow10_split(f, k, &hi, &lo, &exact);
    return round_split(hi, lo, exact);
}

// Equal as stored floats: the handle keeps all but the two lowest bits.
bool same_stored_float(float a, float b) {
    return ((std::bit_cast<uint32_t>(a) ^ std::bit_cast<uint32_t>(b)) & ~uint32_t{3}) == 0;
}

// The value the number parser reads from the text (the parser of float()
// and of literals, so that what is written reads back as checked here).
float read_back(const char *s, size_t len) {
    float v = 0.0f;
    const char *end = ox_parse_float_internal(s, len, &v);
    ox_assert(end == s + len);
    return v;
}

struct text_writer_t {
    char *p;
    char *end;  // one past the last byte usable for text (the terminator goes there)
    bool overflow;
    void put(char c) {
        if (p < end) {
            *p++ = c;
        } else {
            overflow = true;
        }
    }
};

void put_exponent(text_writer_t &w, int e, bool upper) {
    w.put(upper ? 'E' : 'e');
    w.put(e < 0 ? '-' : '+');
    unsigned u = e < 0 ? static_cast<unsigned>(-e) : static_cast<unsigned>(e);
    if (u >= 100) {
        w.put(static_cast<char>('0' + u / 100));
        u %= 100;
    }
    w.put(static_cast<char>('0' + u / 10));
    w.put(static_cast<char>('0' + u % 10));
}

// Writes the positive, finite f (style 'e', 'f' or 'g', already settled)
// and returns its length, or 0 when an 'f' text does not fit.
size_t format_positive(float f, char *buf, size_t buf_size, char style, bool upper, int prec, bool shortest) {
    int digits;  // significant digits asked for ('e', 'g'); 'f' derives them below
    int threshold = 0;
    int e = f == 0.0f ? 0 : decimal_exponent(f);
    if (style == 'e') {
        digits = prec + 1;
    } else if (style == 'g') {
        digits = shortest ? MAX_DIGITS : (prec < 1 ? 1 : prec);
        threshold = shortest ? SHORTEST_G_THRESHOLD : digits;
    } else {
        digits = e + 1 + prec;  // integer digits and decimals, less the leading zeros
    }
    const char fmt = upper ? static_cast<char>(style - ('a' - 'A')) : style;
    const int layout_digits = style == 'f' ? prec : digits;

    if (f == 0.0f) {
        return ox_format_mantissa(buf, buf_size, 0, style == 'f' ? -prec : 0, fmt, layout_digits, threshold);
    }

    const int limit = digits < MAX_DIGITS ? digits : MAX_DIGITS;
    int n = limit < START_DIGITS ? limit : START_DIGITS;  // may be <= 0 for tiny 'f' values
    for (;;) {
        int q = e + 1 - n;  // decimal exponent of the last computed digit
        uint32_t m = scaled_mantissa(f, -q);
        if (style != 'f') {
            // The estimate of e may be one off next to a power of ten; the
            // mantissa's digit count shows it.
            for (int tries = 0; tries < 2; ++tries) {
                if (m > pow10_u32[n]) {
                    ++e;
                } else if (m < pow10_u32[n - 1]) {
                    --e;
                } else {
                    break;
                }
                q = e + 1 - n;
                m = scaled_mantissa(f, -q);
            }
        }
        size_t len = ox_format_mantissa(buf, buf_size, m, q, fmt, layout_digits, threshold);
        if (len == 0) {
            return 0;
        }
        // The parser rounds on its own (its powers of five are not exact),
        // so the nearest mantissa may read back outside f's stored value
        // while a mantissa near it reads back inside. Search for one: step
        // toward f in the parser's reading by the error range of n digits,
        // halving the range after each step.
        uint32_t cand = m;
        uint32_t range = n <= START_DIGITS ? 1u : 1u << (3 * n - 18);
        for (int step = 0; step < MAX_CORRECTION_STEPS; ++step) {
            float back = read_back(buf, len);
            if (same_stored_float(back, f)) {
                return len;
            }
            if (range == 0) {
                break;
            }
            if (back < f) {
                cand += range;
            } else if (cand >= range) {
                cand -= range;
            } else {
                break;
            }
            range /= 2;
            len = ox_format_mantissa(buf, buf_size, cand, q, fmt, layout_digits, threshold);
            if (len == 0) {
                break;
            }
        }
        if (n >= limit) {
            // Nothing reads back: the nearest mantissa is the best text.
            return ox_format_mantissa(buf, buf_size, m, q, fmt, layout_digits, threshold);
        }
        ++n;  // compute one more digit
    }
}

}  // namespace

size_t ox_format_mantissa(char *buf, size_t buf_size, uint32_t mant, int exp10, char fmt, int digits,
                          int g_threshold) {
    if (buf_size == 0) {
        return 0;
    }
    const bool upper = (fmt & 0x20) == 0;
    const char style = static_cast<char>(fmt | 0x20);
    text_writer_t w = {buf, buf + buf_size - 1, false};

    char ds[10];
    int len = 0;
    {
        char rev[10];
        uint32_t v = mant;
        do {
            rev[len++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = 0; i < len; ++i) {
            ds[i] = rev[len - 1 - i];
        }
    }

    if (style == 'f') {
        // Digits of mant, then zeros down to the last decimal.
        if (mant == 0) {
            exp10 = -digits;
        }
        int zeros = exp10 + digits;
        if (zeros < 0) {
            len += zeros;  // finer than the decimals asked for: cut
            zeros = 0;
            if (len <= 0) {
                len = 1;
                ds[0] = '0';
            }
        }
        int total = len + zeros;
        int int_len = total - digits;
        auto digit_at = [&](int i) { return i >= 0 && i < len ? ds[i] : '0'; };
        if (int_len <= 0) {
            w.put('0');
        }
        for (int i = 0; i < int_len; ++i) {
            w.put(digit_at(i));
        }
        if (digits > 0) {
            w.put('.');
            for (int j = 0; j < digits; ++j) {
                w.put(digit_at(int_len + j));
            }
        }
    } else {
        const int e = mant == 0 ? 0 : exp10 + len - 1;  // decimal exponent of the first digit
        const int used = len < digits ? len : digits;     // computed digits that are shown
        auto digit_at = [&](int i) { return i < used ? ds[i] : '0'; };
        if (style == 'e') {
            w.put(ds[0]);
            if (digits > 1) {
                w.put('.');
                for (int i = 1; i < digits; ++i) {
                    w.put(digit_at(i));
                }
            }
            put_exponent(w, e, upper);
        } else {
            // 'g': only significant digits, no trailing zeros after the point.
            int last = used - 1;
            while (last > 0 && ds[last] == '0') {
                --last;
            }
            if (e < -4 || e >= g_threshold) {
                w.put(ds[0]);
                if (last > 0) {
                    w.put('.');
                    for (int i = 1; i <= last; ++i) {
                        w.put(ds[i]);
                    }
                }
                put_exponent(w, e, upper);
            } else if (e >= 0) {
                for (int i = 0; i <= e; ++i) {
                    w.put(digit_at(i));
                }
                if (last > e) {
                    w.put('.');
                    for (int i = e + 1; i <= last; ++i) {
                        w.put(ds[i]);
                    }
                }
            } else {
                w.put('0');
                w.put('.');
                for (int i = -1; i > e; --i) {
                    w.put('0');
                }
                for (int i = 0; i <= last; ++i) {
                    w.put(ds[i]);
                }
            }
        }
    }
    if (w.overflow) {
        buf[0] = '\0';
        return 0;
    }
    *w.p = '\0';
    return static_cast<size_t>(w.p - buf);
}

int ox_format_float(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    ox_assert(buf_size >= MIN_BUF_SIZE);
    char style = static_cast<char>(fmt | 0x20);
    const bool upper = (fmt & 0x20) == 0;
    ox_assert(style == 'e' || style == 'f' || style == 'g');

    char *s = buf;
    if (std::isnan(f)) {
        if (sign != '\0') {
            *s++ = sign;
        }
        const char *word = upper ? "NAN" : "nan";
        memcpy(s, word, 4);
        return static_cast<int>(s - buf) + 3;
    }
    if (std::signbit(f)) {
        *s++ = '-';
        f = -f;
    } else if (sign != '\0') {
        *s++ = sign;
    }
    if (std::isinf(f)) {
        const char *word = upper ? "INF" : "inf";
        memcpy(s, word, 4);
        return static_cast<int>(s - buf) + 3;
    }

    const size_t cap = buf_size - static_cast<size_t>(s - buf);  // with the terminator
    const int avail = static_cast<int>(cap) - 1;
    const bool shortest = prec == OX_FORMAT_FLOAT_PREC_SHORTEST && style == 'g';
    if (prec < 0) {
        prec = 6;
    }
    if (style == 'f') {
        // The precision is capped by the buffer ("0." and the decimals); an
        // 'f' text that still does not fit is written in 'g' style.
        if (prec > avail - 2) {
            prec = avail - 2;
        }
        size_t len = format_positive(f, s, cap, 'f', upper, prec, false);
        if (len != 0) {
            return static_cast<int>(s - buf + len);
        }
        style = 'g';  // too long in fixed notation
    }
    if (!shortest && prec > avail - 6) {
        prec = avail - 6;  // digit, point, decimals, exponent
    }
    size_t len = format_positive(f, s, cap, style, upper, prec, shortest);
    ox_assert(len != 0);
    return static_cast<int>(s - buf + len);
}
