// The chip layer of pins and the microcontroller module over the simulated
// chip: claims that end with the pin's reset or the VM, the pad reset,
// interrupt masking put back at clean-up, the status LED, and the console
// capture of boot output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <string>

#include "platform/gpio.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_irq.h"
#include "ports/analog/peripherals/max32690/pins.h"
#include "py/oxhal.h"
#include "py/vstr.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/vm_lifetime.h"
#include "tests/unit/support/vm.h"

namespace {

const mcu_pin_obj_t *pin(unsigned port, unsigned n) {
    unsigned index = 0;
    static const unsigned counts[] = {32, 32, 32, 10, 2};
    for (unsigned p = 0; p < port; p++) {
        index += counts[p];
    }
    return &mcu_pin_list[index + n];
}

TEST(PinClaims, AClaimHoldsUntilTheResetOfThatPin) {
    common_hal_mcu_reset_pins();
    const mcu_pin_obj_t *a = pin(0, 5);
    const mcu_pin_obj_t *b = pin(0, 6);
    const mcu_pin_obj_t *c = pin(1, 5);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(a));
    common_hal_mcu_pin_claim(a);
    EXPECT_FALSE(common_hal_mcu_pin_is_free(a));
    // Only that pin: neighbours and the same number on other ports stay free.
    EXPECT_TRUE(common_hal_mcu_pin_is_free(b));
    EXPECT_TRUE(common_hal_mcu_pin_is_free(c));
    common_hal_mcu_pin_claim(pin(0, 31));
    EXPECT_FALSE(common_hal_mcu_pin_is_free(pin(0, 31)));
    common_hal_reset_pin(a);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(a));
    EXPECT_FALSE(common_hal_mcu_pin_is_free(pin(0, 31)));
    EXPECT_TRUE(common_hal_mcu_pin_is_free(nullptr));
    common_hal_mcu_pin_claim(nullptr);  // ignored
    common_hal_reset_pin(nullptr);
}

TEST(PinClaims, TheVmCleanUpReleasesEveryClaimAndUnmasks) {
    port_heap_init();
    start_ox(SAFE_MODE_NONE);
    digitalio_digitalinout_obj_t d;
    ASSERT_EQ(common_hal_digitalio_digitalinout_construct(&d, pin(2, 3)), DIGITALINOUT_OK);
    common_hal_mcu_pin_claim(pin(4, 1));
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_disable_interrupts();
    ASSERT_TRUE(sim_irq_masked());
    cleanup_after_vm(OX_OBJ_NULL);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(pin(2, 3)));
    EXPECT_TRUE(common_hal_mcu_pin_is_free(pin(4, 1)));
    EXPECT_FALSE(sim_irq_masked());
    // The count is zero again: one disable and one enable balance.
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_enable_interrupts();
    EXPECT_FALSE(sim_irq_masked());
}

TEST(PinReset, ThePadGoesBackToItsDefault) {
    mxc_gpio_regs_t *r = MXC_GPIO_GET_GPIO(1);
    digitalio_digitalinout_obj_t d;
    ASSERT_EQ(common_hal_digitalio_digitalinout_construct(&d, pin(1, 9)), DIGITALINOUT_OK);
    ASSERT_EQ(common_hal_digitalio_digitalinout_switch_to_input(&d, PULL_UP), DIGITALINOUT_OK);
    EXPECT_EQ(common_hal_digitalio_digitalinout_get_pull(&d), PULL_UP);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_get_value(&d));  // pulled up
    common_hal_digitalio_digitalinout_deinit(&d);
    uint32_t m = 1u << 9;
    EXPECT_EQ(MXC_GPIO_InGet(r, m), 0u);  // synchronises the register model
    EXPECT_EQ(r->en0 & m, 0u);
    EXPECT_EQ(r->padctrl0 & m, 0u);
    EXPECT_NE(r->inen & m, 0u);
    EXPECT_NE(r->outen & m, 0u);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(pin(1, 9)));
    EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(&d));
}

TEST(StatusLed, LitWhileTheColourIsNotBlack) {
    uint32_t n = sim_board()->led_log_count;
    status_led_init();
    new_status_color(YELLOW);
    new_status_color(YELLOW);  // unchanged: nothing happens
    new_status_color(BLACK);
    status_led_deinit();
    ASSERT_EQ(sim_board()->led_log_count - n, 2u);  // no glitch while the pin becomes an output
    const sim_led_event_t &on = sim_board()->led_log[n % SIM_LED_LOG_LEN];
    const sim_led_event_t &off = sim_board()->led_log[(n + 1) % SIM_LED_LOG_LEN];
    EXPECT_EQ(on.led, 1);
    EXPECT_EQ(on.on, 1);
    EXPECT_EQ(off.on, 0);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(pin(2, 12)));
}

TEST(BootCapture, KeepsAtMost512BytesWithTheNote) {
    oxtest::vm_start();
    vstr_t capture;
    vstr_init(&capture, 512);
    boot_output = &capture;
    std::string six_hundred(600, 'x');
    // The console (standard output here) still gets all 600 bytes.
    fflush(stdout);
    FILE *tmp = tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(tmp), STDOUT_FILENO);
    ox_hal_stdout_tx_strn(six_hundred.data(), 300);
    ox_hal_stdout_tx_strn(six_hundred.data(), 300);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(ftell(tmp), 600);
    fclose(tmp);
    EXPECT_EQ(boot_output, nullptr);
    std::string got(capture.buf, capture.len);
    EXPECT_LE(got.size(), 512u);
    EXPECT_EQ(got.substr(got.size() - 26), "[truncated due to length]\n");
    EXPECT_EQ(got.substr(0, got.size() - 26), std::string(got.size() - 26, 'x'));
    oxtest::vm_stop();
}

}  // namespace
