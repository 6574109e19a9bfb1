// The simulated interrupt controller and processor modes: how interrupts
// reach the firmware. A line becomes pending from a peripheral model (the
// real-time clock's alarm, the tick timer) or from outside (the runner sets
// a bit of ext_pending and sends SIM_IRQ_SIGNAL). A pending, enabled line is
// taken only where the chip could take it: at once when the signal arrives
// (between two instructions of the firmware), or at the end of a platform
// call, or when interrupts are unmasked; never while they are masked, never
// inside a handler, never in the middle of a platform call.
#pragma once

#include <csignal>
#include <cstdint>

// The host signal that stands for "an interrupt line was raised from outside".
#define SIM_IRQ_SIGNAL SIGUSR1

// Whether interrupts are masked right now (PRIMASK set).
[[nodiscard]] bool sim_irq_masked();
// Whether the line is enabled in the interrupt controller.
[[nodiscard]] bool sim_irq_enabled(int irq);

// For the platform calls of the simulation: a call runs between enter and
// leave, atomically for the firmware's interrupt handlers; leave is a point
// where pending interrupts are taken.
void sim_enter();
void sim_leave();
// Marks a line pending (from a peripheral model).
void sim_irq_set_pending(int irq);
// Marks the tick timer's exception pending.
void sim_systick_set_pending();

// Installs the host signal handlers that stand for the interrupt entry (the
// outside world's lines) and the fault entries (a fatal signal is a
// processor fault and goes to the firmware's fault handlers). The runner
// calls it in the firmware process.
void sim_irq_install_host_signals();
