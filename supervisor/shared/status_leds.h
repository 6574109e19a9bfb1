// The status LED: colours that show the state of the board. This board has
// one plain LED (on while any channel of the colour is lit).
#pragma once

#include <cstdint>

#define COLOR(r, g, b) ((static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | (b))
#define INTENSITY (0x30)
#define BLACK COLOR(0, 0, 0)
#define GREEN COLOR(0, INTENSITY, 0)
#define YELLOW COLOR(INTENSITY, INTENSITY, 0)
#define RED COLOR(INTENSITY, 0, 0)
#define WHITE COLOR(INTENSITY, INTENSITY, INTENSITY)

#define ALL_DONE GREEN
#define ALL_DONE_BLINKS (1)
#define EXCEPTION RED
#define EXCEPTION_BLINKS (2)
#define SAFE_MODE YELLOW
#define SAFE_MODE_BLINKS (3)
#define REPL_RUNNING WHITE

// Takes the LED's pin as an output and shows the current colour (once).
void status_led_init();
// Shows rgb (scaled by the brightness); nothing when it is the current one.
void new_status_color(uint32_t rgb);
// Releases the pin.
void status_led_deinit();
void set_status_brightness(uint8_t level);
[[nodiscard]] uint8_t get_status_brightness();
