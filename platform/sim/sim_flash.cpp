// The simulated internal flash: 3 MiB in 16 KiB pages. An erase sets a page
// to 0xFF; a program can only clear bits (the new byte is old AND data), so
// a program over bytes that were not erased leaves the wrong value, and the
// call reports failure and the board record counts it. Under a runner the
// bytes live in two files of the board's state folder, mapped shared, so
// they outlast every reset and the simulator itself.
#include "platform/sim/sim_flash.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/flc.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_irq.h"

static uint8_t memory_flash[MXC_FLASH_MEM_SIZE];
static int32_t ops_before_fault = -1;
static bool memory_erased;
static uint8_t *mapped_main;
static uint8_t *mapped_drive;

static uint8_t *map_file(int fd, uint32_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

// The bytes at address (which lies in flash), or null when they cannot be
// reached.
static uint8_t *flash_bytes(uint32_t address) {
    sim_board_t *b = sim_board();
    uint32_t offset = address - MXC_FLASH_MEM_BASE;
    if (b->drive_fd >= 0 && b->flash_fd >= 0) {
        if (mapped_main == nullptr) {
            mapped_main = map_file(b->flash_fd, SIM_FLASH_MAIN_BYTES);
            mapped_drive = map_file(b->drive_fd, SIM_FLASH_DRIVE_BYTES);
            if (mapped_main == nullptr || mapped_drive == nullptr) {
                return nullptr;
            }
        }
        return offset >= SIM_FLASH_MAIN_BYTES ? mapped_drive + (offset - SIM_FLASH_MAIN_BYTES) : mapped_main + offset;
    }
    if (!memory_erased) {
        memset(memory_flash, 0xff, sizeof(memory_flash));
        memory_erased = true;
    }
    return memory_flash + offset;
}

static bool in_flash(uint32_t address, uint32_t len) {
    return address >= MXC_FLASH_MEM_BASE && address - MXC_FLASH_MEM_BASE <= MXC_FLASH_MEM_SIZE &&
           len <= MXC_FLASH_MEM_SIZE - (address - MXC_FLASH_MEM_BASE);
}

static int32_t page_of(uint32_t address) {
    return static_cast<int32_t>((address - MXC_FLASH_MEM_BASE) / MXC_FLASH_PAGE_SIZE);
}

// Whether the cut armed by sim_flash_arm_fault_after takes this operation.
static bool cut_hits() {
    if (ops_before_fault < 0) {
        return false;
    }
    if (ops_before_fault-- == 0) {
        return true;
    }
    return false;
}

void sim_flash_arm_fault_after(int32_t ops) { ops_before_fault = ops; }

// Whether an armed fault takes this operation (over pages first..last).
static bool fault_hits(sim_flash_fault_t *f, int32_t first, int32_t last) {
    if (f->count <= 0 || (f->page >= 0 && (f->page < first || f->page > last))) {
        return false;
    }
    f->count = f->count - 1;
    return true;
}

void sim_flash_reset_memory() {
    memset(memory_flash, 0xff, sizeof(memory_flash));
    memory_erased = true;
    sim_board_t *b = sim_board();
    b->flash_erases = 0;
    b->flash_programs = 0;
    b->flash_unerased_programs = 0;
    b->erase_fault.count = 0;
    b->program_fault.count = 0;
}

void sim_flash_arm_erase_fault(int32_t count, int32_t page) {
    sim_board()->erase_fault.page = page;
    sim_board()->erase_fault.count = count;
}

void sim_flash_arm_program_fault(int32_t count, int32_t page) {
    sim_board()->program_fault.page = page;
    sim_board()->program_fault.count = count;
}

sim_flash_stats_t sim_flash_stats() {
    const sim_board_t *b = sim_board();
    return {b->flash_erases, b->flash_programs, b->flash_unerased_programs};
}

int MXC_FLC_Read(uint32_t address, void *buffer, uint32_t len) {
    if (!in_flash(address, len)) {
        return E_BAD_PARAM;
    }
    sim_enter();
    int result = E_BAD_STATE;
    // The two regions may live apart: copy page by page.
    uint8_t *out = static_cast<uint8_t *>(buffer);
    while (len > 0) {
        uint32_t in_page = MXC_FLASH_PAGE_SIZE - (address - MXC_FLASH_MEM_BASE) % MXC_FLASH_PAGE_SIZE;
        uint32_t n = len < in_page ? len : in_page;
        const uint8_t *src = flash_bytes(address);
        if (src == nullptr) {
            break;
        }
        memcpy(out, src, n);
        out += n;
        address += n;
        len -= n;
    }
    if (len == 0) {
        result = E_NO_ERROR;
    }
    sim_leave();
    return result;
}

int MXC_FLC_PageErase(uint32_t address) {
    if (!in_flash(address, 1)) {
        return E_BAD_PARAM;
    }
    sim_enter();
    sim_board_t *b = sim_board();
    int result = E_BAD_STATE;
    int32_t page = page_of(address);
    uint8_t *p = flash_bytes(MXC_FLASH_MEM_BASE + static_cast<uint32_t>(page) * MXC_FLASH_PAGE_SIZE);
    if (p != nullptr && !cut_hits() && !fault_hits(&b->erase_fault, page, page)) {
        memset(p, 0xff, MXC_FLASH_PAGE_SIZE);
        b->flash_erases = b->flash_erases + 1;
        result = E_NO_ERROR;
    }
    sim_leave();
    return result;
}

int MXC_FLC_Write(uint32_t address, uint32_t len, const void *buffer) {
    if (!in_flash(address, len)) {
        return E_BAD_PARAM;
    }
    if (len == 0) {
        return E_NO_ERROR;
    }
    sim_enter();
    sim_board_t *b = sim_board();
    int result = E_BAD_STATE;
    if (!cut_hits() && !fault_hits(&b->program_fault, page_of(address), page_of(address + len - 1))) {
        const uint8_t *in = static_cast<const uint8_t *>(buffer);
        bool unerased = false;
        bool reached = true;
        for (uint32_t i = 0; i < len; i++) {
            uint8_t *p = flash_bytes(address + i);
            if (p == nullptr) {
                reached = false;
                break;
            }
            if ((in[i] & ~*p) != 0) {
                if (!unerased) {
                    fprintf(stderr, "[sim] flash: program at 0x%08x over bytes that were not erased\n",
                            static_cast<unsigned>(address + i));
                }
                unerased = true;
            }
            *p = static_cast<uint8_t>(*p & in[i]);
        }
        b->flash_programs = b->flash_programs + 1;
        if (unerased) {
            b->flash_unerased_programs = b->flash_unerased_programs + 1;
        } else if (reached) {
            result = E_NO_ERROR;
        }
    }
    sim_leave();
    return result;
}

void MXC_ICC_Enable() {}
void MXC_ICC_Disable() {}
void MXC_ICC_Flush() {}
