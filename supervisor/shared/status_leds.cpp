// The status LED on the board's status pin: a push-pull output, lit when
// driven low, while the current colour (scaled by the brightness) is not
// black.
#include "supervisor/shared/status_leds.h"

#include "shared-bindings/board/__init__.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/Pin.h"

// Colour and brightness live in statics that outlast the pin. The setters may therefore run before
// status_led_init or after status_led_deinit, and the next init shows the latest values through
// show(), which touches the pin only while it is held.
static digitalio_digitalinout_obj_t status_led;
static bool status_led_inited;
static uint32_t current_status_color;
static uint8_t rgb_status_brightness = 255;

// Division truncates, so a low brightness turns a dim colour black: a channel of 0x30 (48) gives
// 240 / 255 = 0 at level 5, but 288 / 255 = 1 at level 6.
static uint32_t scaled(uint32_t rgb) {
    uint32_t r = ((rgb >> 16) & 0xff) * rgb_status_brightness / 255;
    uint32_t g = ((rgb >> 8) & 0xff) * rgb_status_brightness / 255;
    uint32_t b = (rgb & 0xff) * rgb_status_brightness / 255;
    return COLOR(r, g, b);
}

static void show() {
    if (status_led_inited) {
        // Lit when driven low.
        common_hal_digitalio_digitalinout_set_value(&status_led, scaled(current_status_color) == 0);
    }
}

void status_led_init() {
    if (status_led_inited || board_status_led_pin == nullptr) {
        return;
    }
    (void)common_hal_digitalio_digitalinout_construct(&status_led, board_status_led_pin);
    (void)common_hal_digitalio_digitalinout_switch_to_output(&status_led, true, DRIVE_MODE_PUSH_PULL);
    // Set before show(), which otherwise does nothing and leaves the LED dark.
    status_led_inited = true;
    show();
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    current_status_color = rgb;
    show();
}

void status_led_deinit() {
    if (!status_led_inited) {
        return;
    }
    common_hal_digitalio_digitalinout_deinit(&status_led);
    status_led_inited = false;
}

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
    // The unchanged colour can cross between lit and black here.
    show();
}

uint8_t get_status_brightness() { return rgb_status_brightness; }
