// The MAX32690's registers that the chip drivers of this folder touch:
// base addresses, offsets and bits from the chip's register tables, and the
// Arm Cortex-M4 system registers. Only what a driver uses is named here.
#pragma once

#include <cstdint>

namespace max32690 {

// A memory-mapped 32-bit register.
inline volatile uint32_t &reg(uintptr_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }

// ---- Arm Cortex-M4 system control space -------------------------------------

constexpr uintptr_t SCB_VTOR = 0xE000ED08;
constexpr uintptr_t SCB_AIRCR = 0xE000ED0C;
constexpr uintptr_t SCB_SHCSR = 0xE000ED24;
constexpr uintptr_t SCB_CPACR = 0xE000ED88;
constexpr uint32_t AIRCR_VECTKEY = 0x05FAu << 16;
constexpr uint32_t AIRCR_PRIGROUP_MASK = 0x7u << 8;
constexpr uint32_t AIRCR_SYSRESETREQ = 1u << 2;
// Coprocessors 10 and 11 (the FPU): full access.
constexpr uint32_t CPACR_FPU_FULL_ACCESS = 0xFu << 20;
// Debug halting control and status: C_DEBUGEN is set while a debugger is attached.
constexpr uintptr_t DCB_DHCSR = 0xE000EDF0;
constexpr uint32_t DHCSR_C_DEBUGEN = 1u << 0;
// Memory-management, bus and usage faults get handlers of their own.
constexpr uint32_t SHCSR_FAULTS_ENABLE = (1u << 16) | (1u << 17) | (1u << 18);

// ---- GCR: global control (resets and clock gates) ----------------------------

constexpr uintptr_t GCR = 0x40000000;
constexpr uintptr_t GCR_RST0 = GCR + 0x04;
constexpr uintptr_t GCR_PCLKDIS0 = GCR + 0x24;
constexpr uintptr_t GCR_RST1 = GCR + 0x44;
constexpr uintptr_t GCR_PCLKDIS1 = GCR + 0x48;
constexpr uint32_t RST0_UART0 = 1u << 11;
constexpr uint32_t RST0_UART1 = 1u << 12;
constexpr uint32_t RST0_RTC = 1u << 17;
constexpr uint32_t RST0_TRNG = 1u << 24;
constexpr uint32_t RST0_UART2 = 1u << 28;
constexpr uint32_t PCLKDIS0_GPIO0 = 1u << 0;
constexpr uint32_t PCLKDIS0_GPIO1 = 1u << 1;
constexpr uint32_t PCLKDIS0_GPIO2 = 1u << 2;
constexpr uint32_t PCLKDIS0_UART0 = 1u << 9;
constexpr uint32_t PCLKDIS0_UART1 = 1u << 10;
constexpr uint32_t PCLKDIS1_UART2 = 1u << 1;
constexpr uint32_t PCLKDIS1_TRNG = 1u << 2;

// ---- GPIO ports 0 to 2 (port 3 sits in the low-power domain) -----------------

constexpr uintptr_t GPIO0 = 0x40008000;
constexpr uintptr_t GPIO1 = 0x40009000;
constexpr uintptr_t GPIO2 = 0x4000A000;
constexpr uintptr_t GPIO_EN0_SET = 0x04;
constexpr uintptr_t GPIO_EN0_CLR = 0x08;
constexpr uintptr_t GPIO_EN1_CLR = 0x70;
constexpr uintptr_t GPIO_EN2_CLR = 0x7C;

// ---- UART ----------------------------------------------------------------------

constexpr uintptr_t UART0 = 0x40042000;
constexpr uintptr_t UART1 = 0x40043000;
constexpr uintptr_t UART2 = 0x40044000;
constexpr uintptr_t UART_CTRL = 0x00;
constexpr uintptr_t UART_STATUS = 0x04;
constexpr uintptr_t UART_INT_EN = 0x08;
constexpr uintptr_t UART_CLKDIV = 0x10;
constexpr uintptr_t UART_OSR = 0x14;
constexpr uintptr_t UART_FIFO = 0x20;
constexpr uint32_t UART_CTRL_TX_FLUSH = 1u << 8;
constexpr uint32_t UART_CTRL_RX_FLUSH = 1u << 9;
constexpr uint32_t UART_CTRL_CHAR_SIZE_8 = 3u << 10;
constexpr uint32_t UART_CTRL_BCLKEN = 1u << 15;
constexpr uint32_t UART_CTRL_BCLKRDY = 1u << 19;
constexpr uint32_t UART_STATUS_TX_EM = 1u << 6;
constexpr uint32_t UART_STATUS_TX_FULL = 1u << 7;

// ---- RTC -----------------------------------------------------------------------

constexpr uintptr_t RTC = 0x40006000;
constexpr uintptr_t RTC_SEC = RTC + 0x00;
constexpr uintptr_t RTC_SSEC = RTC + 0x04;
constexpr uintptr_t RTC_CTRL = RTC + 0x10;
constexpr uint32_t RTC_CTRL_BUSY = 1u << 3;
constexpr uint32_t RTC_SSEC_MASK = 0xFFF;

// ---- TRNG ----------------------------------------------------------------------

constexpr uintptr_t TRNG = 0x4004D000;
constexpr uintptr_t TRNG_CTRL = TRNG + 0x00;
constexpr uintptr_t TRNG_STATUS = TRNG + 0x04;
constexpr uintptr_t TRNG_DATA = TRNG + 0x08;
constexpr uint32_t TRNG_STATUS_RDY = 1u << 0;

}  // namespace max32690
