// The board's state folder: the flash in two files (drive.img, the drive
// region, an ordinary FAT image once formatted; flash.img, the rest), the
// unique id, and, after a reset that ended the simulator (--exit-on-reset),
// what the chip keeps across a reset, so that the next start continues it.
// While the board runs it holds an exclusive lock on drive.img.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/sim/runner/runner.h"
#include "platform/sim/sim_flash.h"

// Keeps a board's lasting state on disk and moves it to and from the runner's board record.
// runner_open_state makes the folder, opens both flash files, locks one and settles the unique id;
// the descriptors stay in the runner. Saving a reset writes the kept values as text, and loading
// consumes that text once, then rebases the clock so that board time and the real-time count go on
// together.
std::string runner_default_state_dir() {
    const char *xdg = getenv("XDG_STATE_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char *home = getenv("HOME");
        base = std::string(home != nullptr ? home : ".") + "/.local/state";
    }
    return base + "/fernlight/board";
}

// mkdir makes one level at a time, so each prefix is created in turn: for /a/b first /a, then
// /a/b, where find gives npos and the loop ends.
static bool make_dirs(const std::string &path, std::string *error) {
    std::string sofar;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        sofar = path.substr(0, pos);
        if (sofar.empty()) {
            continue;
        }
        if (mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot create " + sofar + ": " + strerror(errno);
            return false;
        }
    }
    // mkdir also reports EEXIST for an ordinary file, so the last component still has to prove to
    // be a folder.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + " is not a folder";
        return false;
    }
    return true;
}

// Opens (or creates, erased: every byte 0xFF) a flash file of exactly bytes.
static int open_flash_file(const std::string &path, off_t bytes, std::string *error) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return -1;
    }
    struct stat st;
    fstat(fd, &st);
    // Size zero covers a file O_CREAT has just made. Another wrong size is refused, not resized,
    // so the contents stay as they are.
    if (st.st_size == 0) {
        std::string erased(static_cast<size_t>(bytes), '\xff');
        if (pwrite(fd, erased.data(), erased.size(), 0) != static_cast<ssize_t>(erased.size())) {
            *error = "cannot write " + path + ": " + strerror(errno);
            close(fd);
            return -1;
        }
    } else if (st.st_size != bytes) {
        *error = path + " has " + std::to_string(st.st_size) + " bytes; a board's has " + std::to_string(bytes);
        close(fd);
        return -1;
    }
    return fd;
}

static bool parse_hex(const std::string &hex, uint8_t *out, size_t n) {
    if (hex.size() != 2 * n) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        char *end;
        unsigned long v = strtoul(pair, &end, 16);
        // strtoul by itself takes a leading space or sign, so "+5" would pass as a byte; checking
        // both characters rules that out.
        if (*end != '\0' || !isxdigit(static_cast<unsigned char>(pair[0])) ||
            !isxdigit(static_cast<unsigned char>(pair[1]))) {
            return false;
        }
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

std::string runner_uid_hex(const runner_t *r) {
    std::string hex;
    char buf[3];
    for (uint8_t b : r->board->uid) {
        snprintf(buf, sizeof(buf), "%02X", b);
        hex += buf;
    }
    return hex;
}

static bool write_file(const std::string &path, const std::string &text) {
    // The temporary file lies in the same folder, so the rename swaps it in whole and a reader
    // finds either the old text or the new.
    std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    bool ok = fputs(text.c_str(), f) >= 0;
    // fclose stands first so that it runs even after a failed fputs; its result counts because
    // buffered text may reach the file only here.
    ok = fclose(f) == 0 && ok;
    return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

static bool read_file(const std::string &path, std::string *text) {
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        return false;
    }
    char buf[4096];
    size_t n;
    text->clear();
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        text->append(buf, n);
    }
    fclose(f);
    return true;
}

bool runner_set_uid(runner_t *r, const std::string &hex, std::string *error) {
    // parse_hex may store some bytes before it meets a bad digit, so the board's id is replaced
    // only once all 12 have parsed.
    uint8_t uid[12];
    if (!parse_hex(hex, uid, sizeof(uid))) {
        *error = "a unique id is 24 hexadecimal digits";
        return false;
    }
    memcpy(r->board->uid, uid, sizeof(uid));
    if (!write_file(r->opt.state_dir + "/uid", runner_uid_hex(r) + "\n")) {
        *error = "cannot write " + r->opt.state_dir + "/uid";
        return false;
    }
    return true;
}

// The board record must already be initialised: sim_board_init writes a fixed uid and would
// overwrite the one loaded here.
bool runner_open_state(runner_t *r, std::string *error) {
    if (!make_dirs(r->opt.state_dir, error)) {
        return false;
    }
    r->drive_fd = open_flash_file(r->opt.state_dir + "/drive.img", SIM_FLASH_DRIVE_BYTES, error);
    if (r->drive_fd < 0) {
        return false;
    }
    // LOCK_NB makes a second runner fail at once instead of waiting. The lock belongs to the open
    // file, so drive_fd must stay open to hold it.
    if (flock(r->drive_fd, LOCK_EX | LOCK_NB) != 0) {
        *error = "the board in " + r->opt.state_dir + " is in use (drive.img is locked)";
        return false;
    }
    r->flash_fd = open_flash_file(r->opt.state_dir + "/flash.img", SIM_FLASH_MAIN_BYTES, error);
    if (r->flash_fd < 0) {
        return false;
    }
    // A fresh board gets a serial number of its own.
    std::string text;
    std::string uid_path = r->opt.state_dir + "/uid";
    if (read_file(uid_path, &text)) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        if (!parse_hex(text, r->board->uid, sizeof(r->board->uid))) {
            *error = uid_path + " does not hold 24 hexadecimal digits";
            return false;
        }
    } else {
        uint8_t uid[12];
        if (getrandom(uid, sizeof(uid), 0) != static_cast<ssize_t>(sizeof(uid))) {
            *error = "no random source for the unique id";
            return false;
        }
        memcpy(r->board->uid, uid, sizeof(uid));
        if (!write_file(uid_path, runner_uid_hex(r) + "\n")) {
            *error = "cannot write " + uid_path;
            return false;
        }
    }
    return true;
}

// ---- What a reset keeps, between two runs of the simulator ------------------------

static std::string reset_state_path(const runner_t *r) { return r->opt.state_dir + "/reset.state"; }

void runner_save_reset_state(runner_t *r) {
    const sim_board_t *b = r->board;
    const sim_rtc_t &rtc = b->rtc;
    uint64_t now = runner_board_time_ns(r);
    uint64_t count = rtc.count_at_ref;
    if (rtc.running && now > rtc.ref_ns) {
        uint64_t dt = now - rtc.ref_ns;
        // Whole seconds and the rest are scaled apart, as dt * 4096 would overflow 64 bits after
        // about 52 days. A dt of 2.5 s adds 8192 + 2048 = 10240 counts. The mask wraps the sum to
        // 44 bits.
        count = (count + dt / 1000000000u * 4096 + dt % 1000000000u * 4096 / 1000000000u) & ((uint64_t{1} << 44) - 1);
    }
    char text[512];
    snprintf(text, sizeof(text),
             "saved_word %" PRIu32 "\nreset_cause %" PRIu32 "\nboot_count %" PRIu32 "\nrtc_running %u\nrtc_count %" PRIu64
             "\nboard_time_ns %" PRIu64 "\n",
             b->retained_word, b->reset_cause, b->boot_count, static_cast<unsigned>(rtc.running), count, now);
    write_file(reset_state_path(r), text);
}

void runner_forget_reset_state(runner_t *r) { unlink(reset_state_path(r).c_str()); }

bool runner_load_reset_state(runner_t *r) {
    std::string text;
    if (!read_file(reset_state_path(r), &text)) {
        return false;
    }
    // Removed before parsing, so a saved reset is continued at most once and a malformed file is
    // not met again.
    unlink(reset_state_path(r).c_str());
    unsigned long long saved_word = 0, cause = 0, boot = 0, running = 0, count = 0, time_ns = 0;
    // Labels and order must match the format in runner_save_reset_state. The values go to locals
    // first, so an incomplete file leaves the record unchanged.
    if (sscanf(text.c_str(),
               "saved_word %llu\nreset_cause %llu\nboot_count %llu\nrtc_running %llu\nrtc_count %llu\nboard_time_ns %llu",
               &saved_word, &cause, &boot, &running, &count, &time_ns) != 6) {
        return false;
    }
    sim_board_t *b = r->board;
    b->retained_word = static_cast<uint32_t>(saved_word);
    b->reset_cause = static_cast<uint32_t>(cause);
    b->boot_count = static_cast<uint32_t>(boot);
    b->rtc.running = running != 0;
    b->rtc.count_at_ref = count;
    // The board's clock goes on from where it stood.
    if (b->virtual_clock) {
        b->virtual_ns = time_ns;
        b->rtc.ref_ns = time_ns;
    } else {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t host = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
        // Host time less this base gives time_ns now, so the pause between runs is not counted.
        // With the host at 5 s and time_ns at 8 s the base is -3 s; one second later the board
        // reads 6 + 3 = 9 s.
        b->clock_base_ns = static_cast<int64_t>(host - time_ns);
        // The saved count was already advanced to time_ns, which makes the two a matching
        // reference.
        b->rtc.ref_ns = time_ns;
    }
    return true;
}
