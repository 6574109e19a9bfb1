// The simulated board's interrupt mask: a nesting count, for tests.
#pragma once

// Outstanding common_hal_mcu_disable_interrupts calls (0: unmasked).
unsigned sim_irq_nesting_count();
