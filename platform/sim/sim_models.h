// What the simulation's interrupt controller asks of the peripheral models
// whose interrupts come from the clock.
#pragma once

#include <cstdint>

// Bring the model up to board time now: set its flags, mark its lines
// pending.
void sim_rtc_update(uint64_t now_ns);
void sim_systick_update(uint64_t now_ns);
// The board time of the model's next interrupt that can wake a waiting
// processor (UINT64_MAX: none).
[[nodiscard]] uint64_t sim_rtc_next_wake_ns();
// The GPIO model takes register writes made directly (the _set and _clr
// registers, the base registers) into account.
void sim_gpio_sync();
