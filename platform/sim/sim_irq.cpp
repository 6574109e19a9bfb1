// The simulated interrupt controller: the mask (PRIMASK), the enabled and
// pending lines, handler mode, the taking of interrupts, the wait for an
// interrupt, and the host signals that stand for interrupt and fault
// entry. Everything here is the firmware process's own RAM: a reset starts
// it afresh.
#include "platform/sim/sim_irq.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/core.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_models.h"

#define SIM_IRQ_LINES (112)
#define SIM_IRQ_WORDS (4)

static volatile sig_atomic_t primask;
static volatile sig_atomic_t handler_depth;
static volatile sig_atomic_t call_depth;
static uint32_t enabled[SIM_IRQ_WORDS];
static volatile uint32_t local_pending[SIM_IRQ_WORDS];
static volatile sig_atomic_t systick_pending;
static uint8_t priority[SIM_IRQ_LINES];

bool sim_irq_masked() { return primask != 0; }

bool sim_irq_enabled(int irq) {
    return irq >= 0 && irq < SIM_IRQ_LINES && (enabled[irq / 32] & (1u << (irq % 32))) != 0;
}

void sim_irq_set_pending(int irq) {
    if (irq >= 0 && irq < SIM_IRQ_LINES) {
        __atomic_or_fetch(&local_pending[irq / 32], 1u << (irq % 32), __ATOMIC_SEQ_CST);
    }
}

void sim_systick_set_pending() { systick_pending = 1; }

// The pending lines (from the models and from outside) that are enabled.
static bool any_deliverable(uint32_t *out) {
    sim_board_t *b = sim_board();
    bool any = systick_pending != 0;
    for (int w = 0; w < SIM_IRQ_WORDS; w++) {
        uint32_t p = (local_pending[w] | b->ext_pending[w]) & enabled[w];
        if (out != nullptr) {
            out[w] = p;
        }
        any = any || p != 0;
    }
    return any;
}

static void update_models() {
    uint64_t now = sim_clock_now_ns();
    sim_rtc_update(now);
    sim_systick_update(now);
    sim_gpio_sync();
}

static void call_handler(int irq) {
    switch (irq) {
        case RTC_IRQn:
            RTC_IRQHandler();
            break;
        case UART0_IRQn:
            UART0_IRQHandler();
            break;
        default:
            break;  // no handler: the line is dropped, as an empty vector would
    }
}

// Takes one pending line: the most urgent priority, then the lowest number.
static bool take_one(int *irq_out) {
    sim_board_t *b = sim_board();
    uint32_t p[SIM_IRQ_WORDS];
    if (!any_deliverable(p)) {
        return false;
    }
    int best = -1;
    for (int irq = 0; irq < SIM_IRQ_LINES; irq++) {
        if ((p[irq / 32] & (1u << (irq % 32))) != 0 && (best < 0 || priority[irq] < priority[best])) {
            best = irq;
        }
    }
    if (best < 0) {
        *irq_out = -1;  // only the tick timer
        systick_pending = 0;
        return true;
    }
    uint32_t bit = 1u << (best % 32);
    __atomic_and_fetch(&local_pending[best / 32], ~bit, __ATOMIC_SEQ_CST);
    __atomic_and_fetch(&b->ext_pending[best / 32], ~bit, __ATOMIC_SEQ_CST);
    *irq_out = best;
    return true;
}

// Runs the handlers of every deliverable line, unless interrupts are masked,
// a handler runs already or a platform call is in progress.
static void deliver() {
    for (;;) {
        if (primask != 0 || handler_depth != 0 || call_depth != 0) {
            return;
        }
        handler_depth = 1;
        int irq;
        while (primask == 0 && take_one(&irq)) {
            if (irq < 0) {
                SysTick_Handler();
            } else {
                call_handler(irq);
            }
        }
        handler_depth = 0;
        if (!any_deliverable(nullptr)) {
            return;
        }
    }
}

void sim_enter() { call_depth = call_depth + 1; }

void sim_leave() {
    if (call_depth == 1) {
        update_models();
    }
    call_depth = call_depth - 1;
    if (call_depth == 0) {
        deliver();
    }
}

bool platform_in_handler_mode() { return handler_depth != 0; }

void platform_irq_disable() {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    primask = 1;
}

void platform_irq_enable() {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    primask = 0;
    if (call_depth == 0 && handler_depth == 0) {
        sim_enter();
        sim_leave();
    }
}

void NVIC_EnableIRQ(platform_irqn_t irq) {
    sim_enter();
    enabled[irq / 32] |= 1u << (irq % 32);
    sim_leave();
}

void NVIC_DisableIRQ(platform_irqn_t irq) {
    sim_enter();
    enabled[irq / 32] &= ~(1u << (irq % 32));
    sim_leave();
}

void NVIC_ClearPendingIRQ(platform_irqn_t irq) {
    sim_enter();
    uint32_t bit = 1u << (irq % 32);
    __atomic_and_fetch(&local_pending[irq / 32], ~bit, __ATOMIC_SEQ_CST);
    __atomic_and_fetch(&sim_board()->ext_pending[irq / 32], ~bit, __ATOMIC_SEQ_CST);
    sim_leave();
}

void NVIC_SetPriority(platform_irqn_t irq, uint32_t level) {
    priority[irq] = static_cast<uint8_t>(level > 7 ? 7 : level);
}

void platform_data_barrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// Sleeps until an interrupt is pending. Real time: the host sleeps until
// the next wake-up of a model or a signal from outside. Virtual time: the
// clock jumps to the next wake-up; with none armed, the board waits (in
// host time, its clock standing) for something from outside. A standalone
// chip has no outside: with nothing armed it returns at once.
void platform_wait_for_interrupt() {
    sim_enter();
    sim_board_t *b = sim_board();
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    sigaddset(&block, SIM_IRQ_SIGNAL);
    for (;;) {
        pthread_sigmask(SIG_BLOCK, &block, &old);
        update_models();
        if (any_deliverable(nullptr)) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            break;
        }
        uint64_t wake = sim_rtc_next_wake_ns();
        if (wake != UINT64_MAX && b->virtual_clock) {
            sim_clock_advance_to(wake);
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            continue;
        }
        if (wake == UINT64_MAX && !b->attached) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            break;
        }
        struct timespec ts;
        struct timespec *timeout = nullptr;
        if (wake != UINT64_MAX) {
            uint64_t now = sim_clock_now_ns();
            uint64_t left = wake > now ? wake - now : 0;
            ts.tv_sec = static_cast<time_t>(left / 1000000000u);
            ts.tv_nsec = static_cast<long>(left % 1000000000u);
            timeout = &ts;
        }
        sigset_t wait_mask = old;
        sigdelset(&wait_mask, SIM_IRQ_SIGNAL);
        (void)ppoll(nullptr, 0, timeout, &wait_mask);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    sim_leave();
}

// ---- Host signals -----------------------------------------------------------

static void irq_signal_handler(int) {
    int saved = errno;
    deliver();
    errno = saved;
}

static void fault_signal_handler(int sig) {
    // The fault handlers run in handler mode with interrupts as they were;
    // they reset the board (or halt it) and never return.
    handler_depth = 1;
    call_depth = 0;
    switch (sig) {
        case SIGBUS:
            BusFault_Handler();
            break;
        case SIGILL:
        case SIGFPE:
            UsageFault_Handler();
            break;
        default:
            HardFault_Handler();
            break;
    }
    platform_halt();
}

alignas(16) static uint8_t fault_stack[64 * 1024];

void sim_irq_install_host_signals() {
    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_sp = fault_stack;
    ss.ss_size = sizeof(fault_stack);
    sigaltstack(&ss, nullptr);

    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = irq_signal_handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIM_IRQ_SIGNAL, &sa, nullptr);

    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = fault_signal_handler;
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIM_IRQ_SIGNAL);
    static const int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    for (int sig : fault_signals) {
        sigaction(sig, &sa, nullptr);
    }
}
