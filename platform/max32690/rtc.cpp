// The MAX32690's real-time clock: a 32-bit seconds counter and a 12-bit
// sub-second counter (4096 a second) that carries into it.
#include "platform/rtc.h"

#include "platform/max32690/registers.h"

using max32690::reg;

// The two counters are read between two reads of the seconds, so a carry
// between them shows as a changed second: the caller reads again, as it
// does while a register write is still synchronising (BUSY).
int MXC_RTC_GetTime(uint32_t *sec, uint32_t *subsec) {
    if ((reg(max32690::RTC_CTRL) & max32690::RTC_CTRL_BUSY) != 0) {
        return 1;
    }
    uint32_t first = reg(max32690::RTC_SEC);
    uint32_t sub = reg(max32690::RTC_SSEC) & max32690::RTC_SSEC_MASK;
    if (reg(max32690::RTC_SEC) != first) {
        return 1;
    }
    *sec = first;
    *subsec = sub;
    return 0;
}
