// The simulated interrupt mask, as tests observe it.
#pragma once

// Whether interrupts are masked right now (PRIMASK set).
bool sim_irq_masked();
