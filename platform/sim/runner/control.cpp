// The control interface: JSON lines over a Unix socket, one request object
// per line, one answer object per line (docs/board.md).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core.h"
#include "platform/sim/runner/json.h"
#include "platform/sim/runner/runner.h"
#include "platform/sim/sim.h"

// Runs the control socket from listening to closing, with its state in the runner: the listening
// descriptor and a list of clients, each with an input and an output buffer. Accepting adds a
// client; the I/O call collects its bytes, cuts them into lines, and passes each to the command
// handler, which acts on the runner or the board and returns one answer string. Answers queue in
// the client's output buffer until the socket takes them. The sockets are non-blocking, so a
// caller has to poll them and call in when one is ready.
bool runner_open_control(runner_t *r, std::string *error) {
    if (r->opt.control_path.empty()) {
        return true;
    }
    const std::string &path = r->opt.control_path;
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    // One byte stays free for the terminating NUL, which the memset above supplies because the
    // copy below leaves it out. With Linux's 108-byte sun_path, the longest path is 107
    // characters.
    if (path.size() >= sizeof(addr.sun_path)) {
        *error = "the control socket path is too long: " + path;
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size());
    // A socket left by an earlier run goes; any other file stays.
    struct stat st;
    // lstat looks at the name itself, so a symbolic link is refused even when it points to a
    // socket.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = path + " exists and is not a socket";
            return false;
        }
        unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Only this user may reach the board's controls.
    mode_t old = umask(077);
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0 && listen(fd, 8) == 0;
    // bind creates the socket file under the mask, so the mask must be set before it. It applies
    // to the whole process and is put back on success and failure alike.
    umask(old);
    if (!ok) {
        *error = "cannot listen on " + path + ": " + strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    r->control_listen = fd;
    return true;
}

// A second call does nothing, since the client list is then empty and the descriptor is -1. The
// path is removed only together with an open listener.
void runner_close_control(runner_t *r) {
    for (auto &c : r->clients) {
        close(c.fd);
    }
    r->clients.clear();
    if (r->control_listen >= 0) {
        close(r->control_listen);
        unlink(r->opt.control_path.c_str());
        r->control_listen = -1;
    }
}

// Takes one connection per call; a failed accept changes nothing. Adding a client can move the
// list's storage, so pointers into it do not survive this call.
void runner_control_accept(runner_t *r) {
    int fd = accept4(r->control_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        r->clients.push_back({fd, "", ""});
    }
}

static const char *reset_cause_name(uint32_t cause) {
    switch (cause) {
        case PLATFORM_RESET_POWER_ON: return "power-on";
        case PLATFORM_RESET_BROWNOUT: return "brownout";
        case PLATFORM_RESET_SOFTWARE: return "software";
        case PLATFORM_RESET_PIN: return "reset-pin";
        case PLATFORM_RESET_WATCHDOG: return "watchdog";
        default: return "unknown";
    }
}

// The attribute lets the compiler check the arguments against the format.
static std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
static std::string fmt(const char *f, ...) {
    // Output beyond 511 characters is cut off, which would break the JSON. Text of unbounded
    // length, such as error messages, is therefore joined as strings instead.
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof(buf), f, ap);
    va_end(ap);
    return buf;
}

static std::string error_answer(const std::string &what) { return "{\"ok\":false,\"error\":" + json_quote(what) + "}"; }

static std::string status_answer(runner_t *r) {
    sim_board_t *b = r->board;
    return fmt("{\"ok\":true,\"state\":\"%s\",\"boot\":%" PRIu32 ",\"pid\":%d,\"reset_cause\":\"%s\","
               "\"saved_word\":\"0x%08" PRIX32 "\",\"saved_reason\":%d,\"boot_saved_word\":\"0x%08" PRIX32 "\","
               "\"dtr\":%s,\"bit_rate\":%" PRIu32 ",\"clock\":\"%s\",\"time_ms\":%.3f}",
               r->halted ? "halted" : "running", b->boot_count, static_cast<int>(r->child),
               reset_cause_name(b->reset_cause), b->retained_word, sim_saved_word_reason(b->retained_word),
               r->boot_saved_word, b->dtr ? "true" : "false", b->bit_rate, b->virtual_clock ? "virtual" : "real",
               static_cast<double>(runner_board_time_ns(r)) / 1e6);
}

// The event count is a running total, and event i lives in slot i % SIM_LED_LOG_LEN. Clearing
// leaves the ring alone: it only moves cleared_before, which all clients share.
static std::string led_log_answer(runner_t *r, bool clear) {
    sim_board_t *b = r->board;
    uint32_t count = __atomic_load_n(&b->led_log_count, __ATOMIC_ACQUIRE);
    uint32_t first = count > SIM_LED_LOG_LEN ? count - SIM_LED_LOG_LEN : 0;
    static uint32_t cleared_before;
    if (first < cleared_before) {
        first = cleared_before;
    }
    // The board goes on writing while the ring is read (on the virtual clock
    // it can go round it more than once): copy the events, then keep only
    // those that no write can have reached since, so that the answer is a run
    // of consecutive events without a hole.
    std::vector<sim_led_event_t> events;
    // The subtraction relies on cleared_before not exceeding count, which holds as long as the
    // board's count only grows.
    events.reserve(count - first);
    for (uint32_t i = first; i < count; i++) {
        events.push_back(b->led_log[i % SIM_LED_LOG_LEN]);
    }
    // Keeps the copies above from being reordered after the second read of the count.
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    uint32_t count_after = __atomic_load_n(&b->led_log_count, __ATOMIC_ACQUIRE);
    // Event count_after may be being written now, over the one LEN before it.
    uint32_t intact_from = count_after >= SIM_LED_LOG_LEN ? count_after - SIM_LED_LOG_LEN + 1 : 0;
    // With a ring of 100 and a count of 250, events 150 to 249 are copied. If the count has
    // reached 260 by then, event 260 may be overwriting 160, so 161 is the first intact one and 11
    // are skipped. When skip reaches the number copied, the list is empty.
    uint32_t skip = intact_from > first ? intact_from - first : 0;
    std::string out = "{\"ok\":true,\"events\":[";
    for (uint32_t k = skip; k < events.size(); k++) {
        const sim_led_event_t &e = events[k];
        if (k != skip) {
            out += ",";
        }
        out += fmt("{\"t_ms\":%.3f,\"host_ms\":%.3f,\"boot\":%" PRIu32 ",\"led\":\"LED%u\",\"on\":%s}",
                   static_cast<double>(e.t_ns) / 1e6, static_cast<double>(e.host_ns) / 1e6, e.boot,
                   static_cast<unsigned>(e.led), e.on ? "true" : "false");
    }
    out += "]}";
    if (clear) {
        // Uses the count from before the copy, so events logged meanwhile appear in the next
        // answer.
        cleared_before = count;
    }
    return out;
}

static std::string handle(runner_t *r, const std::string &line) {
    std::map<std::string, json_value_t> req;
    std::string error;
    if (!json_parse_object(line, &req, &error)) {
        return error_answer("bad request: " + error);
    }
    // A missing key and a value of another kind both give an empty string, so a numeric "cmd" is
    // answered like an absent one.
    auto str = [&](const char *key) -> std::string {
        auto it = req.find(key);
        return it != req.end() && it->second.kind == json_value_t::STRING ? it->second.text : "";
    };
    // Leaves *out untouched when there is no number, so the caller's default stands.
    auto has_num = [&](const char *key, double *out) {
        auto it = req.find(key);
        if (it == req.end() || it->second.kind != json_value_t::NUMBER) {
            return false;
        }
        *out = it->second.number;
        return true;
    };
    std::string cmd = str("cmd");
    if (cmd == "status") {
        return status_answer(r);
    }
    if (cmd == "reset") {
        std::string cause = str("cause");
        runner_reset_t kind = RUNNER_RESET_PIN;
        if (cause == "watchdog") {
            kind = RUNNER_RESET_WATCHDOG;
        } else if (cause == "brownout") {
            kind = RUNNER_RESET_BROWNOUT;
        } else if (!cause.empty() && cause != "pin") {
            return error_answer("unknown reset cause '" + cause + "' (pin, watchdog, brownout)");
        }
        runner_press_reset(r, kind);
        return fmt("{\"ok\":true,\"boot\":%" PRIu32 "}", r->board->boot_count);
    }
    if (cmd == "power-cycle") {
        runner_power_cycle(r);
        return fmt("{\"ok\":true,\"boot\":%" PRIu32 "}", r->board->boot_count);
    }
    if (cmd == "flash-fault") {
        std::string op = str("op");
        double count = 1;
        double page = -1;
        has_num("count", &count);
        has_num("page", &page);
        // Checked before the casts below, because converting a double that int32_t cannot hold is
        // undefined. Fractions are cut: a count of 2.7 becomes 2. Page -1 is the default when none
        // is given.
        if (count < 0 || count > 1e9 || page < -1 || page > 191) {
            return error_answer("count must be 0 or more and page 0 to 191");
        }
        sim_flash_fault_t *f = op == "erase" ? &r->board->erase_fault : op == "program" ? &r->board->program_fault
                                                                                         : nullptr;
        if (f == nullptr) {
            return error_answer("op must be \"erase\" or \"program\"");
        }
        f->page = static_cast<int32_t>(page);
        f->count = static_cast<int32_t>(count);
        return "{\"ok\":true}";
    }
    if (cmd == "flash-stats") {
        const sim_board_t *b = r->board;
        return fmt("{\"ok\":true,\"erases\":%" PRIu32 ",\"programs\":%" PRIu32 ",\"unerased_programs\":%" PRIu32 "}",
                   b->flash_erases, b->flash_programs, b->flash_unerased_programs);
    }
    if (cmd == "led-log") {
        auto it = req.find("clear");
        return led_log_answer(r, it != req.end() && it->second.kind == json_value_t::BOOL && it->second.boolean);
    }
    if (cmd == "uid") {
        auto it = req.find("set");
        if (it != req.end()) {
            // A value that is not a string leaves error empty and gets the general message;
            // otherwise runner_set_uid's own message is used if it left one.
            if (it->second.kind != json_value_t::STRING || !runner_set_uid(r, it->second.text, &error)) {
                return error_answer(error.empty() ? "set takes a string of 24 hexadecimal digits" : error);
            }
        }
        return "{\"ok\":true,\"uid\":\"" + runner_uid_hex(r) + "\"}";
    }
    if (cmd == "fault") {
        std::string what = str("what");
        if (what == "processor") {
            runner_processor_fault(r);
            return "{\"ok\":true}";
        }
        if (what == "gpio-init") {
            r->board->gpio_init_fault = 1;
            return "{\"ok\":true}";
        }
        return error_answer("fault takes what: \"processor\" or \"gpio-init\"");
    }
    if (cmd == "quit") {
        // Only sets a flag, so this answer can still be queued and sent.
        r->quit = true;
        return "{\"ok\":true}";
    }
    if (cmd.empty()) {
        return error_answer("a request names its command in \"cmd\"");
    }
    return error_answer("unknown command '" + cmd + "'");
}

// Removing a client moves the later ones down by one: after index 1 goes, the former 2 is the new
// 1. A caller looping over the clients must allow for that.
void runner_control_io(runner_t *r, size_t index, short revents) {
    control_client_t *c = &r->clients[index];
    // Only noted here, so requests that arrived before the hang-up are still read and handled
    // below.
    bool gone = (revents & (POLLHUP | POLLERR)) != 0;
    if ((revents & POLLIN) != 0) {
        char buf[4096];
        ssize_t n = read(c->fd, buf, sizeof(buf));
        if (n <= 0) {
            gone = n == 0 || (errno != EAGAIN && errno != EINTR);
        } else {
            c->in.append(buf, static_cast<size_t>(n));
            size_t nl;
            // One read may hold several requests or part of one. After "A\nB", A is handled and B
            // waits in the buffer for its newline.
            while ((nl = c->in.find('\n')) != std::string::npos) {
                std::string line = c->in.substr(0, nl);
                c->in.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (line.find_first_not_of(" \t") == std::string::npos) {
                    continue;
                }
                std::string answer = handle(r, line);
                // The handler gets the whole runner, so the pointer is looked up again in case the
                // client list's storage has moved.
                c = &r->clients[index];
                c->out += answer + "\n";
            }
            // Complete lines are already gone, so the limit applies to the unfinished one alone.
            // The client stays connected.
            if (c->in.size() > 65536) {
                c->out += error_answer("request line too long") + "\n";
                c->in.clear();
            }
        }
    }
    while (!c->out.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // could end the process. What the socket does not take stays queued, and a later call
        // continues with it whatever its revents.
        ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                gone = true;
            }
            break;
        }
        c->out.erase(0, static_cast<size_t>(n));
    }
    if (gone) {
        close(c->fd);
        r->clients.erase(r->clients.begin() + static_cast<long>(index));
    }
}
