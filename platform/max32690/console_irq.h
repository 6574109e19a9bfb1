// The console UART's interrupt, as the vector table reaches it: the console
// driver takes the received bytes and the events, then calls the firmware's
// UART0_IRQHandler (platform/core.h), which queues the channel's service.
#pragma once

void platform_console_irq();
