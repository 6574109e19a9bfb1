// Fuzz-target support: VM start and stop over static memory, the quiet
// console and the interrupt watchdog.
#include "tests/fuzz/support/fuzz_vm.h"

#include <sys/time.h>

#include <csignal>
#include <cstring>

#include "py/gc.h"
#include "py/objconsole.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"

namespace oxfuzz {

namespace {

constexpr size_t kHeapMax = 4 * 1024 * 1024;
constexpr size_t kPystackMax = 64 * 1024;
alignas(16) unsigned char heap_mem[kHeapMax];
alignas(16) unsigned char pystack_mem[kPystackMax];

int quiet_rx_chr() { return -1; }
void quiet_tx_strn(const char *, size_t) {}
ox_uint_t quiet_poll(ox_uint_t) { return 0; }
const ox_console_hooks_t quiet_console = {quiet_rx_chr, quiet_tx_strn, quiet_poll};

// CPU time, on its own signal: libFuzzer keeps SIGALRM for its timeouts.
void on_cpu_alarm(int) { ox_sched_keyboard_interrupt(); }

}  // namespace

void vm_start(size_t heap_bytes, size_t pystack_bytes) {
    if (heap_bytes > kHeapMax) {
        heap_bytes = kHeapMax;
    }
    if (pystack_bytes > kPystackMax) {
        pystack_bytes = kPystackMax;
    }
    memset(&ox_state_ctx, 0, sizeof(ox_state_ctx));
    ox_stack_ctrl_init();
    if (void *top = oxtest::host_stack_top()) {
        ox_stack_set_top(top);
    }
    // Well inside the host's 8 MiB main stack, with the sanitizers' larger
    // frames.
    ox_stack_set_limit(2 * 1024 * 1024);
    gc_init(heap_mem, heap_mem + heap_bytes);
    ox_pystack_init(pystack_mem, pystack_mem + pystack_bytes);
    ox_init();
    ox_console_set_hooks(&quiet_console);
    ox_console_set_stderr_tx(quiet_tx_strn);
}

void vm_stop() {
    watchdog_disarm();
    gc_deinit();
    ox_deinit();
    ox_console_set_hooks(nullptr);
    ox_console_set_stderr_tx(nullptr);
    OX_STATE_THREAD(nlr_top) = nullptr;
    OX_STATE_THREAD(nlr_jump_callback_top) = nullptr;
}

void watchdog_arm(unsigned ms) {
    struct sigaction sa = {};
    sa.sa_handler = on_cpu_alarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGVTALRM, &sa, nullptr);
    struct itimerval t = {};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    t.it_interval = t.it_value;
    setitimer(ITIMER_VIRTUAL, &t, nullptr);
}

void watchdog_disarm() {
    struct itimerval t = {};
    setitimer(ITIMER_VIRTUAL, &t, nullptr);
}

}  // namespace oxfuzz
