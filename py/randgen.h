// The random-number generator behind the random module: a small 32-bit
// generator whose state lives in static memory (it survives soft reboots
// and is seeded from the port's random source on first use), and the
// operations the module offers over it.
#pragma once

#include "py/obj.h"

// Restarts the sequence from seed: the same seed gives the same sequence.
void shared_modules_random_seed(ox_uint_t seed);
// Restarts the sequence from the port's random source, as on first use.
void shared_modules_random_seed_from_port();
// The low n bits (n 1..32) of the next value.
ox_uint_t shared_modules_random_getrandbits(unsigned n);
// A value in [0, n) (n >= 1) by rejection sampling, never a modulo.
uint32_t shared_modules_random_randbelow(uint32_t n);
// start + step * k for a random k below count (count >= 1): every value of
// a range whose length is count.
ox_int_t shared_modules_random_randrange(ox_int_t start, ox_int_t step, uint32_t count);
// A value in [a, b] (a <= b), the whole 32-bit range included.
ox_int_t shared_modules_random_randint(ox_int_t a, ox_int_t b);
// One of the 2^23 equally spaced values in [0, 1).
ox_float_t shared_modules_random_random();
// a + (b - a) * random(), rounded once.
ox_float_t shared_modules_random_uniform(ox_float_t a, ox_float_t b);
