// The MAX32690's registers that the chip drivers of this folder touch:
// base addresses, offsets and bits from the chip's register tables, and the
// Arm Cortex-M4 system registers. Only what a driver uses is named here.
#pragma once

#include <cstdint>

namespace max32690 {

// A memory-mapped 32-bit register.
inline volatile uint32_t &reg(uintptr_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }
inline volatile uint8_t &reg8(uintptr_t address) { return *reinterpret_cast<volatile uint8_t *>(address); }

// ---- Arm Cortex-M4 system control space -------------------------------------

constexpr uintptr_t SYSTICK_CTRL = 0xE000E010;
constexpr uintptr_t SYSTICK_LOAD = 0xE000E014;
constexpr uintptr_t SYSTICK_VAL = 0xE000E018;
constexpr uint32_t SYSTICK_CTRL_ENABLE = 1u << 0;
constexpr uint32_t SYSTICK_CTRL_TICKINT = 1u << 1;
constexpr uint32_t SYSTICK_CTRL_CLKSOURCE_CORE = 1u << 2;
constexpr uint32_t SYSTICK_LOAD_MAX = 0x00FFFFFF;
constexpr uintptr_t NVIC_ISER = 0xE000E100;
constexpr uintptr_t NVIC_ICER = 0xE000E180;
constexpr uintptr_t NVIC_ICPR = 0xE000E280;
constexpr uintptr_t NVIC_IPR = 0xE000E400;
// The chip implements 3 priority bits: the top bits of each priority byte.
constexpr unsigned NVIC_PRIORITY_BITS = 3;
constexpr uintptr_t SCB_VTOR = 0xE000ED08;
constexpr uintptr_t SCB_AIRCR = 0xE000ED0C;
constexpr uintptr_t SCB_SHPR3 = 0xE000ED20;  // byte 3: SysTick's priority
constexpr uintptr_t SCB_SHCSR = 0xE000ED24;
constexpr uintptr_t SCB_CPACR = 0xE000ED88;
constexpr uint32_t AIRCR_VECTKEY = 0x05FAu << 16;
constexpr uint32_t AIRCR_PRIGROUP_MASK = 0x7u << 8;
constexpr uint32_t AIRCR_SYSRESETREQ = 1u << 2;
// Coprocessors 10 and 11 (the FPU): full access.
constexpr uint32_t CPACR_FPU_FULL_ACCESS = 0xFu << 20;
// Memory-management, bus and usage faults get handlers of their own.
constexpr uint32_t SHCSR_FAULTS_ENABLE = (1u << 16) | (1u << 17) | (1u << 18);
// Debug halting control and status: C_DEBUGEN is set while a debugger is attached.
constexpr uintptr_t DCB_DHCSR = 0xE000EDF0;
constexpr uint32_t DHCSR_C_DEBUGEN = 1u << 0;
// The debug exception and monitor control register turns the trace blocks
// on, among them the data watchpoint unit's cycle counter.
constexpr uintptr_t DCB_DEMCR = 0xE000EDFC;
constexpr uint32_t DEMCR_TRCENA = 1u << 24;
constexpr uintptr_t DWT_CTRL = 0xE0001000;
constexpr uintptr_t DWT_CYCCNT = 0xE0001004;
constexpr uint32_t DWT_CTRL_CYCCNTENA = 1u << 0;

// ---- GCR: global control (system control, clocks, resets) --------------------

constexpr uintptr_t GCR = 0x40000000;
constexpr uintptr_t GCR_SYSCTRL = GCR + 0x00;
constexpr uintptr_t GCR_RST0 = GCR + 0x04;
constexpr uintptr_t GCR_CLKCTRL = GCR + 0x08;
constexpr uintptr_t GCR_PCLKDIS0 = GCR + 0x24;
constexpr uintptr_t GCR_RST1 = GCR + 0x44;
constexpr uintptr_t GCR_PCLKDIS1 = GCR + 0x48;
constexpr uint32_t SYSCTRL_ICC0_FLUSH = 1u << 6;
constexpr uint32_t RST0_GPIO0 = 1u << 2;
constexpr uint32_t RST0_UART0 = 1u << 11;
constexpr uint32_t RST0_USB = 1u << 23;
constexpr uint32_t RST0_TRNG = 1u << 24;
constexpr uint32_t CLKCTRL_ERTCO_EN = 1u << 17;
constexpr uint32_t CLKCTRL_IPO_EN = 1u << 19;
constexpr uint32_t CLKCTRL_ERTCO_RDY = 1u << 25;
constexpr uint32_t CLKCTRL_IPO_RDY = 1u << 27;
constexpr uint32_t PCLKDIS0_GPIO0 = 1u << 0;
constexpr uint32_t PCLKDIS0_GPIO1 = 1u << 1;
constexpr uint32_t PCLKDIS0_GPIO2 = 1u << 2;
constexpr uint32_t PCLKDIS0_USB = 1u << 3;
constexpr uint32_t PCLKDIS0_UART0 = 1u << 9;
constexpr uint32_t PCLKDIS1_TRNG = 1u << 2;

// The low-power domain's clock gates (GPIO3, UART3, ...).
constexpr uintptr_t LPGCR = 0x40080000;
constexpr uintptr_t LPGCR_RST = LPGCR + 0x08;
constexpr uintptr_t LPGCR_PCLKDIS = LPGCR + 0x0C;
constexpr uint32_t LPGCR_GPIO3 = 1u << 0;

// ---- GPIO ports 0 to 3 (port 4 is driven through the MCR, not a port block) --

constexpr uintptr_t GPIO0 = 0x40008000;
constexpr uintptr_t GPIO1 = 0x40009000;
constexpr uintptr_t GPIO2 = 0x4000A000;
constexpr uintptr_t GPIO3 = 0x40080400;

// ---- UART ----------------------------------------------------------------------

constexpr uintptr_t UART0 = 0x40042000;
constexpr uintptr_t UART_CTRL = 0x00;
constexpr uintptr_t UART_STATUS = 0x04;
constexpr uintptr_t UART_INT_EN = 0x08;
constexpr uintptr_t UART_INT_FL = 0x0C;
constexpr uintptr_t UART_CLKDIV = 0x10;
constexpr uintptr_t UART_OSR = 0x14;
constexpr uintptr_t UART_FIFO = 0x20;
constexpr uint32_t UART_CTRL_RX_THD_1 = 1u << 0;
constexpr uint32_t UART_CTRL_TX_FLUSH = 1u << 8;
constexpr uint32_t UART_CTRL_RX_FLUSH = 1u << 9;
constexpr uint32_t UART_CTRL_CHAR_SIZE_8 = 3u << 10;
constexpr uint32_t UART_CTRL_BCLKEN = 1u << 15;
constexpr uint32_t UART_CTRL_BCLKRDY = 1u << 19;
constexpr uint32_t UART_STATUS_RX_EM = 1u << 4;
constexpr uint32_t UART_STATUS_TX_FULL = 1u << 7;
constexpr unsigned UART_STATUS_TX_LVL_SHIFT = 12;
constexpr uint32_t UART_STATUS_TX_LVL_MASK = 0xFu << UART_STATUS_TX_LVL_SHIFT;
constexpr uint32_t UART_INT_RX_OV = 1u << 3;
constexpr uint32_t UART_INT_RX_THD = 1u << 4;
constexpr uint32_t UART_INT_TX_HE = 1u << 6;
constexpr uint32_t UART_FIFO_DEPTH = 8;

// ---- Flash controller of bank 0, and the instruction cache ---------------------

constexpr uintptr_t FLC0 = 0x40029000;
constexpr uintptr_t FLC_ADDR = FLC0 + 0x00;
constexpr uintptr_t FLC_CLKDIV = FLC0 + 0x04;
constexpr uintptr_t FLC_CTRL = FLC0 + 0x08;
constexpr uintptr_t FLC_INTR = FLC0 + 0x24;
constexpr uintptr_t FLC_DATA0 = FLC0 + 0x30;
constexpr uint32_t FLC_CTRL_WR = 1u << 0;
constexpr uint32_t FLC_CTRL_PGE = 1u << 2;
constexpr unsigned FLC_CTRL_ERASE_CODE_SHIFT = 8;
constexpr uint32_t FLC_CTRL_ERASE_CODE_MASK = 0xFFu << FLC_CTRL_ERASE_CODE_SHIFT;
constexpr uint32_t FLC_ERASE_CODE_PAGE = 0x55;
constexpr uint32_t FLC_CTRL_PEND = 1u << 24;
constexpr unsigned FLC_CTRL_UNLOCK_SHIFT = 28;
constexpr uint32_t FLC_CTRL_UNLOCK_MASK = 0xFu << FLC_CTRL_UNLOCK_SHIFT;
constexpr uint32_t FLC_UNLOCK_CODE = 0x2;
constexpr uint32_t FLC_LOCK_CODE = 0x3;
constexpr uint32_t FLC_INTR_DONE = 1u << 0;
constexpr uint32_t FLC_INTR_AF = 1u << 1;
constexpr uint32_t FLC_INTR_ERRORS = 0x3Eu;  // AF and the four protection errors
// The controller's clock: the system clock divided down to 1 MHz.
constexpr uint32_t FLC_CLOCK_HZ = 1000000;
// Programming writes one 128-bit line.
constexpr uint32_t FLC_LINE_BYTES = 16;

// ---- RTC -----------------------------------------------------------------------

constexpr uintptr_t RTC = 0x40006000;
constexpr uintptr_t RTC_SEC = RTC + 0x00;
constexpr uintptr_t RTC_SSEC = RTC + 0x04;
constexpr uintptr_t RTC_SSECA = RTC + 0x0C;
constexpr uintptr_t RTC_CTRL = RTC + 0x10;
constexpr uint32_t RTC_CTRL_EN = 1u << 0;
constexpr uint32_t RTC_CTRL_BUSY = 1u << 3;
constexpr uint32_t RTC_CTRL_WR_EN = 1u << 15;
constexpr uint32_t RTC_SSEC_MASK = 0xFFF;

// ---- TRNG ----------------------------------------------------------------------

constexpr uintptr_t TRNG = 0x4004D000;
constexpr uintptr_t TRNG_CTRL = TRNG + 0x00;
constexpr uintptr_t TRNG_STATUS = TRNG + 0x04;
constexpr uintptr_t TRNG_DATA = TRNG + 0x08;
constexpr uint32_t TRNG_STATUS_RDY = 1u << 0;

}  // namespace max32690
