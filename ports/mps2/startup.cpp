// Start-up of the emulated test board: the vector table that the emulator
// reads at address 0, the reset handler (FPU on, data loaded, zero data
// cleared, UARTs and tick started, the command line split into words, then
// main and exit with its status), and the fault handler, which reports the
// fault on the error UART and ends the emulation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/host/host.h"
#include "ports/mps2/board.h"
#include "ports/mps2/semihosting.h"
#include "py/oxhal.h"

extern "C" {
// The linker script (mps2.ld) places these.
extern uint32_t _ox_stack_top;
extern uint32_t _ox_data_load;
extern uint32_t _ox_data_start;
extern uint32_t _ox_data_end;
extern uint32_t _ox_bss_start;
extern uint32_t _ox_bss_end;
extern void (*__preinit_array_start[])();
extern void (*__preinit_array_end[])();
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
int main(int argc, char **argv);
void TIMER0_IRQHandler();
}

namespace {

volatile uint32_t &reg(uintptr_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }

constexpr uintptr_t SCB_SHCSR = 0xE000ED24;
constexpr uintptr_t SCB_CFSR = 0xE000ED28;
constexpr uintptr_t SCB_HFSR = 0xE000ED2C;
constexpr uintptr_t SCB_CPACR = 0xE000ED88;
constexpr uint32_t CPACR_FPU_FULL_ACCESS = 0xFu << 20;
constexpr uint32_t SHCSR_FAULTS_ENABLE = (1u << 16) | (1u << 17) | (1u << 18);

// The command line: words separated by spaces, each percent-encoded by the
// launcher (tools/oxbow_qemu.py), so that a word may hold any byte.
constexpr size_t kCommandLineBytes = 16 * 1024;
constexpr int kMaxArgs = 64;
char command_line[kCommandLineBytes];
char *args[kMaxArgs + 1];
int arg_count;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Splits and decodes the command line in place.
void split_command_line() {
    if (!semihosting_command_line(command_line, sizeof(command_line))) {
        command_line[0] = '\0';
    }
    char *in = command_line;
    while (*in != '\0' && arg_count < kMaxArgs) {
        while (*in == ' ') {
            in++;
        }
        if (*in == '\0') {
            break;
        }
        char *out = in;
        args[arg_count++] = out;
        while (*in != '\0' && *in != ' ') {
            int hi;
            int lo;
            if (in[0] == '%' && (hi = hex_digit(in[1])) >= 0 && (lo = hex_digit(in[2])) >= 0) {
                *out++ = static_cast<char>(hi * 16 + lo);
                in += 3;
            } else {
                *out++ = *in++;
            }
        }
        bool more = *in == ' ';
        *out = '\0';
        if (more) {
            in++;
        }
    }
    args[arg_count] = nullptr;
}

}  // namespace

void mps2_args(int *argc, char ***argv) {
    *argc = arg_count;
    *argv = args;
}

void mps2_irq_disable() { __asm volatile("dmb\n\tcpsid i" ::: "memory"); }

void mps2_irq_enable() { __asm volatile("dmb\n\tcpsie i" ::: "memory"); }

extern "C" [[noreturn]] void Reset_Handler() {
    reg(SCB_CPACR) |= CPACR_FPU_FULL_ACCESS;
    __asm volatile("dsb\n\tisb" ::: "memory");
    memcpy(&_ox_data_start, &_ox_data_load,
           reinterpret_cast<uintptr_t>(&_ox_data_end) - reinterpret_cast<uintptr_t>(&_ox_data_start));
    memset(&_ox_bss_start, 0, reinterpret_cast<uintptr_t>(&_ox_bss_end) - reinterpret_cast<uintptr_t>(&_ox_bss_start));
    reg(SCB_SHCSR) |= SHCSR_FAULTS_ENABLE;
    for (void (**f)() = __preinit_array_start; f < __preinit_array_end; f++) {
        (*f)();
    }
    for (void (**f)() = __init_array_start; f < __init_array_end; f++) {
        (*f)();
    }
    mps2_uart_init();
    mps2_timer_init();
    mps2_irq_enable();
    split_command_line();
    exit(main(arg_count, args));
}

namespace {

void report_hex(const char *label, uint32_t value) {
    char text[32];
    int n = snprintf(text, sizeof(text), " %s 0x%08lx", label, static_cast<unsigned long>(value));
    mps2_uart_write(MPS2_UART_ERRORS, text, static_cast<size_t>(n));
}

}  // namespace

// Reached with the stacked frame of the faulting code: r0-r3, r12, lr, pc, xpsr.
extern "C" [[noreturn]] void mps2_fault(const uint32_t *frame) {
    static const char text[] = "oxbow: processor fault:";
    mps2_uart_write(MPS2_UART_ERRORS, text, sizeof(text) - 1);
    report_hex("pc", frame[6]);
    report_hex("lr", frame[5]);
    report_hex("cfsr", reg(SCB_CFSR));
    report_hex("hfsr", reg(SCB_HFSR));
    mps2_uart_write(MPS2_UART_ERRORS, "\n", 1);
    // As the board does: a processor fault is a reset into safe mode.
    semihosting_exit(HOST_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT);
}

extern "C" __attribute__((naked)) void mps2_fault_entry() {
    __asm volatile(
        "tst lr, #4\n\t"
        "ite eq\n\t"
        "mrseq r0, msp\n\t"
        "mrsne r0, psp\n\t"
        "b mps2_fault\n\t");
}

extern "C" [[noreturn]] void mps2_unexpected_interrupt() {
    static const char text[] = "oxbow: unexpected interrupt\n";
    mps2_uart_write(MPS2_UART_ERRORS, text, sizeof(text) - 1);
    semihosting_exit(HOST_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT);
}

namespace {

using handler_t = void (*)();
constexpr unsigned kExternalIrqs = 32;
constexpr handler_t F = mps2_fault_entry;
constexpr handler_t U = mps2_unexpected_interrupt;

struct vector_table_t {
    void *initial_sp;
    handler_t system[15];
    handler_t irq[kExternalIrqs];
};

}  // namespace

extern "C" __attribute__((section(".isr_vector"), used)) const vector_table_t mps2_vector_table = {
    &_ox_stack_top,
    {Reset_Handler, F, F, F, F, F, nullptr, nullptr, nullptr, nullptr, U, U, nullptr, U, U},
    {
        U, U, U, U, U, U, U, U, TIMER0_IRQHandler, U, U, U, U, U, U, U,
        U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    },
};
