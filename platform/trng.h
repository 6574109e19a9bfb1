// The chip driver interface, true random number generator.
#pragma once

#include <cstdint>

// Starts the generator. 0 on success.
[[nodiscard]] int MXC_TRNG_Init();
// Fills data with len random bytes. 0 on success.
[[nodiscard]] int MXC_TRNG_Random(uint8_t *data, uint32_t len);
// The generator's interrupt work (nothing waits for it here).
void MXC_TRNG_Handler();
