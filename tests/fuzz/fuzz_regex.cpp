// libFuzzer entry for lib/regex: the input's first byte picks the modes,
// the bytes up to the first zero byte are the pattern and the rest the
// subject. Every pattern the sizer accepts must compile into exactly that
// room or be refused; a compiled pattern is run anchored and searching, as
// text and as bytes, and every filled group must lie inside the subject.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/regex/regex.h"

namespace {

// Bounds the depth (stack bytes below the match call) and the work, so
// that exponential patterns end quickly.
struct Budget {
    uintptr_t top;
    size_t calls;
};

bool check(void *ctx) {
    Budget *b = static_cast<Budget *>(ctx);
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return ++b->calls < 20000 && b->top - here < 256 * 1024;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    unsigned modes = data[0];
    const char *text = reinterpret_cast<const char *>(data + 1);
    size_t n = size - 1;
    const char *zero = static_cast<const char *>(memchr(text, 0, n));
    size_t plen = zero != nullptr ? static_cast<size_t>(zero - text) : n;
    const char *subject = zero != nullptr ? zero + 1 : text + n;
    size_t slen = static_cast<size_t>(text + n - subject);

    int room = regex_sizecode(text, plen);
    if (room < 0) {
        return 0;
    }
    if (room > REGEX_MAX_CODE) {
        abort();
    }
    // Exactly the room reported, so that the sanitizer sees any overrun.
    std::vector<uint8_t> mem(sizeof(regex_prog_t) + static_cast<size_t>(room));
    regex_prog_t *prog = reinterpret_cast<regex_prog_t *>(mem.data());
    if (regex_compilecode(prog, static_cast<size_t>(room), text, plen) != 0) {
        return 0;
    }
    if (prog->bytelen > room) {
        abort();
    }
    std::vector<const char *> slots(regex_slot_count(prog));
    // The subject in a block of its own, so that reads past it are caught
    // (never empty: a null data pointer would read as an unset group).
    std::unique_ptr<char[]> subj(new char[slen + 1]);
    memcpy(subj.get(), subject, slen);
    const char *begin = subj.get();
    const char *end = begin + slen;
    size_t start = slen > 0 ? (modes >> 4) % (slen + 1) : 0;
    for (int pass = 0; pass < 4; pass++) {
        bool anchored = (pass & 1) != 0;
        bool utf8 = (pass & 2) != 0;
        std::fill(slots.begin(), slots.end(), nullptr);
        regex_subject_t s = {begin + ((modes & 1) != 0 ? start : 0), end, begin};
        Budget budget = {reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), 0};
        int r = regex_match(prog, &s, slots.data(), anchored, utf8, check, &budget);
        if (r == 1) {
            if (slots[0] == nullptr || slots[1] == nullptr) {
                abort();
            }
            for (unsigned g = 0; g <= prog->sub; g++) {
                const char *a = slots[2 * g];
                const char *b = slots[2 * g + 1];
                if (a != nullptr && (a < begin || a > end || b < begin || b > end)) {
                    abort();
                }
            }
            if (slots[0] < s.begin || slots[0] > slots[1]) {
                abort();
            }
        } else if (r == 0) {
            for (unsigned g = 0; g < 2 * (prog->sub + 1u); g++) {
                if (slots[g] != nullptr) {
                    abort();
                }
            }
        } else if (r != -1) {
            abort();
        }
    }
    return 0;
}
