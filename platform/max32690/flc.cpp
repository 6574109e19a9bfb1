// The MAX32690's flash controller (bank 0: 3 MiB at 0x10000000, 16 KiB
// pages, programmed in 128-bit lines) and the instruction cache in front of
// it. The controller's command and its wait run from RAM (the ".ramfunc"
// section, loaded with the data at start-up): the bank cannot be read for
// instructions while it erases or programs. The callers mask interrupts
// around erase and program, so no handler runs from flash meanwhile.
#include "platform/flc.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/max32690/gcr.h"
#include "platform/max32690/registers.h"
#include "platform/sys.h"

using max32690::reg;

namespace {

// A page erase takes milliseconds: far fewer polls than this.
constexpr uint32_t kCommandPolls = 50000000;

bool in_flash(uint32_t address, uint32_t len) {
    return address >= MXC_FLASH_MEM_BASE && address - MXC_FLASH_MEM_BASE <= MXC_FLASH_MEM_SIZE &&
           len <= MXC_FLASH_MEM_BASE + MXC_FLASH_MEM_SIZE - address;
}

// Runs one command (WR or PGE, with its erase code) on the controller,
// unlocked for it and locked again after: the whole sequence is in RAM and
// touches nothing in flash. False when the command never completes.
__attribute__((section(".ramfunc"), noinline, long_call)) bool flc_run(uint32_t command, uint32_t erase_code) {
    volatile uint32_t *ctrl = reinterpret_cast<volatile uint32_t *>(max32690::FLC_CTRL);
    uint32_t keep = *ctrl & ~(max32690::FLC_CTRL_UNLOCK_MASK | max32690::FLC_CTRL_ERASE_CODE_MASK);
    *ctrl = keep | (max32690::FLC_UNLOCK_CODE << max32690::FLC_CTRL_UNLOCK_SHIFT) |
            (erase_code << max32690::FLC_CTRL_ERASE_CODE_SHIFT);
    *ctrl = *ctrl | command;
    bool done = false;
    for (uint32_t i = 0; i < kCommandPolls; i++) {
        if ((*ctrl & (command | max32690::FLC_CTRL_PEND)) == 0) {
            done = true;
            break;
        }
    }
    keep = *ctrl & ~(max32690::FLC_CTRL_UNLOCK_MASK | max32690::FLC_CTRL_ERASE_CODE_MASK);
    *ctrl = keep | (max32690::FLC_LOCK_CODE << max32690::FLC_CTRL_UNLOCK_SHIFT);
    return done;
}

// Everything that precedes a command: an idle controller, its 1 MHz clock,
// no flags left over from before.
int flc_prepare(uint32_t address) {
    if (!max32690_wait_bits(max32690::FLC_CTRL, max32690::FLC_CTRL_PEND, 0)) {
        return E_BUSY;
    }
    reg(max32690::FLC_CLKDIV) = SystemCoreClock / max32690::FLC_CLOCK_HZ;
    reg(max32690::FLC_INTR) = 0;
    reg(max32690::FLC_ADDR) = address;
    return E_NO_ERROR;
}

// The result of a command that ran: an access fault or protection error
// fails it.
int flc_result(bool done) {
    uint32_t intr = reg(max32690::FLC_INTR);
    reg(max32690::FLC_INTR) = 0;
    if (!done) {
        return E_TIME_OUT;
    }
    return (intr & max32690::FLC_INTR_ERRORS) != 0 ? E_BAD_STATE : E_NO_ERROR;
}

}  // namespace

int MXC_FLC_Read(uint32_t address, void *buffer, uint32_t len) {
    if (!in_flash(address, len)) {
        return E_BAD_PARAM;
    }
    memcpy(buffer, reinterpret_cast<const void *>(static_cast<uintptr_t>(address)), len);
    return E_NO_ERROR;
}

int MXC_FLC_PageErase(uint32_t address) {
    if (!in_flash(address, 1)) {
        return E_BAD_PARAM;
    }
    int err = flc_prepare(address & ~(MXC_FLASH_PAGE_SIZE - 1));
    if (err != E_NO_ERROR) {
        return err;
    }
    return flc_result(flc_run(max32690::FLC_CTRL_PGE, max32690::FLC_ERASE_CODE_PAGE));
}

// Each 128-bit line that the range touches is programmed once, the bytes
// outside the range as 0xFF, which programming leaves as they are.
int MXC_FLC_Write(uint32_t address, uint32_t len, const void *buffer) {
    if (!in_flash(address, len)) {
        return E_BAD_PARAM;
    }
    const uint8_t *src = static_cast<const uint8_t *>(buffer);
    uint32_t end = address + len;
    for (uint32_t line = address & ~(max32690::FLC_LINE_BYTES - 1); line < end; line += max32690::FLC_LINE_BYTES) {
        uint8_t bytes[max32690::FLC_LINE_BYTES];
        memset(bytes, 0xFF, sizeof(bytes));
        uint32_t from = line < address ? address : line;
        uint32_t to = line + max32690::FLC_LINE_BYTES < end ? line + max32690::FLC_LINE_BYTES : end;
        memcpy(bytes + (from - line), src + (from - address), to - from);
        int err = flc_prepare(line);
        if (err != E_NO_ERROR) {
            return err;
        }
        for (uint32_t w = 0; w < 4; w++) {
            uint32_t word;
            memcpy(&word, bytes + 4 * w, sizeof(word));
            reg(max32690::FLC_DATA0 + 4 * w) = word;
        }
        err = flc_result(flc_run(max32690::FLC_CTRL_WR, 0));
        if (err != E_NO_ERROR) {
            return err;
        }
    }
    return E_NO_ERROR;
}

// The cache controller's own registers are not in the register tables this
// driver is written from, so the cache is neither switched off nor on; the
// flush after programming (the global control block's ICC0 flush bit) is
// what keeps stale lines from being fetched.
void MXC_ICC_Enable() {}

void MXC_ICC_Disable() {}

void MXC_ICC_Flush() {
    reg(max32690::GCR_SYSCTRL) |= max32690::SYSCTRL_ICC0_FLUSH;
    (void)max32690_wait_bits(max32690::GCR_SYSCTRL, max32690::SYSCTRL_ICC0_FLUSH, 0);
}

// Each command locks the controller again when it ends; this locks it also
// after a command that was cut short.
void MXC_FLC_Lock() {
    uint32_t keep = reg(max32690::FLC_CTRL) & ~(max32690::FLC_CTRL_UNLOCK_MASK | max32690::FLC_CTRL_ERASE_CODE_MASK);
    reg(max32690::FLC_CTRL) = keep | (max32690::FLC_LOCK_CODE << max32690::FLC_CTRL_UNLOCK_SHIFT);
}
