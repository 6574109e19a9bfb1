// The processor's chip layer: the core clock, the unique serial number,
// and the readings this chip does not have.
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>

#include "platform/sys.h"
#include "supervisor/port.h"

uint32_t common_hal_mcu_processor_get_frequency() { return SystemCoreClock; }

float common_hal_mcu_processor_get_temperature() { return NAN; }

float common_hal_mcu_processor_get_voltage() { return NAN; }

void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    static_assert(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH == MXC_SYS_USN_LEN);
    if (MXC_SYS_GetUSN(raw_id, nullptr) != 0) {
        for (int i = 0; i < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH; i++) {
            raw_id[i] = 0;
        }
    }
}

// The reset block's flags are not read on this chip.
int common_hal_mcu_processor_get_reset_reason() { return MCU_RESET_REASON_UNKNOWN; }
