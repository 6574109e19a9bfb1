// The generator: four words of state advanced by adds, rotations and xors
// (all modulo 2^32), and the derived draws.
#include "py/randgen.h"

#include <bit>
#include <cmath>

#include "py/oxhal.h"

namespace {

// Static memory on purpose: a program that does not seed continues the
// sequence of the previous run.
struct generator_t {
    uint32_t pad;
    uint32_t n;
    uint32_t d;
    uint8_t dat;
    bool seeded;
};
generator_t gen = {0xeda4baeau, 69, 233, 0, false};

void restart(uint32_t pad) {
    gen.pad = pad;
    gen.n = 69;
    gen.d = 233;
    gen.dat = 0;
    gen.seeded = true;
}

uint32_t from_port() {
    uint8_t bytes[4];
    if (common_hal_os_urandom(bytes, sizeof(bytes))) {
        return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }
    return static_cast<uint32_t>(supervisor_ticks_ms64());
}

uint32_t next() {
    if (!gen.seeded) {
        gen.seeded = true;
        gen.pad = from_port();
    }
    uint32_t s = gen.pad + gen.dat + gen.d * gen.n;
    gen.pad = std::rotl(s, 3);
    gen.n = gen.pad | 2;
    gen.d ^= std::rotl(s, 2);
    gen.dat = static_cast<uint8_t>(gen.dat ^ (gen.d >> 8) ^ gen.pad ^ 1);
    return gen.pad ^ (gen.pad >> 18) ^ (gen.d << 5) ^ (static_cast<uint32_t>(gen.dat) << 1);
}

}  // namespace

void shared_modules_random_seed(ox_uint_t seed) { restart(static_cast<uint32_t>(seed)); }

void shared_modules_random_seed_from_port() { restart(from_port()); }

ox_uint_t shared_modules_random_getrandbits(unsigned n) { return next() & (0xffffffffu >> (32 - n)); }

uint32_t shared_modules_random_randbelow(uint32_t n) {
    uint32_t mask = 1;
    while ((n & mask) < n) {
        mask = (mask << 1) | 1;
    }
    uint32_t v;
    do {
        v = next() & mask;
    } while (v >= n);
    return v;
}

ox_int_t shared_modules_random_randrange(ox_int_t start, ox_int_t step, uint32_t count) {
    // The result lies between start and the range's end, so it fits a word.
    return static_cast<ox_int_t>(static_cast<int64_t>(start) +
                                 static_cast<int64_t>(step) * shared_modules_random_randbelow(count));
}

ox_int_t shared_modules_random_randint(ox_int_t a, ox_int_t b) {
    uint32_t n = static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1;
    uint32_t k = n == 0 ? next() : shared_modules_random_randbelow(n);
    return static_cast<ox_int_t>(static_cast<uint32_t>(a) + k);
}

ox_float_t shared_modules_random_random() {
    uint32_t bits = (next() & 0x7fffffu) | 0x3f800000u;
    return std::bit_cast<float>(bits) - 1.0f;
}

ox_float_t shared_modules_random_uniform(ox_float_t a, ox_float_t b) {
    return std::fma(b - a, shared_modules_random_random(), a);
}
