// Processor services that the VM core needs from the port: masking of all
// interrupts, nesting (only the outermost enable unmasks).
#pragma once

// Masks all interrupts and counts one more outstanding disable.
void common_hal_mcu_disable_interrupts();
// Counts one disable off; unmasks when none is outstanding. An enable
// without a matching disable restarts into safe mode.
void common_hal_mcu_enable_interrupts();
