// oxbow: the bare VM on the host, for running Python without the board.
//
//   oxbow [-X heapsize=N] [-X heapmax=N] [-X pystack=N] FILE.py [ARGS]   run a script
//   oxbow [-X ...] -c CODE [ARGS]                         run a string
//   oxbow [-X ...]                                        a plain REPL on stdin/stdout
//
// -X drive=IMG mounts the FAT image IMG at "/" as the VM's file system (as
// the board's drive is): open(), os, storage and import then work on the
// image, and sys.path is ['', '/', '/lib']. The script itself is read
// from the host.
//
// Program output goes to stdout and the traceback of an uncaught exception
// to stderr. The exit status is 0, 1 for an uncaught exception, the code of
// a SystemExit, or 2 for a bad command line or an unreadable script.
//
// The collected heap starts at heapsize and grows into the outer heap, up to
// heapmax in all, as it grows on the board.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/atexit.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/oxhal.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"
#include "oxbow/drive.h"
#include "oxbow/hostconsole.h"
#include "oxbow/hostfile.h"
#include "oxbow/readfile.h"
#include "ports/host/host.h"

namespace {

constexpr size_t kDefaultHeap = 8 * 1024 * 1024;  // the host is not short of memory
// The outer heap the collected heap may grow into: all that a 32-bit host
// process can comfortably spare.
constexpr size_t kDefaultHeapMax = 1024 * 1024 * 1024;
// What the outer heap's own records take besides the areas.
constexpr size_t kOuterHeapSlack = 64 * 1024;
constexpr size_t kDefaultPystack = 32 * 1024;
constexpr size_t kStackLimit = 1024 * 1024;  // of the host's 8 MiB main stack
constexpr int kExitUsage = 2;
// The smallest heap and Python stack a VM is started with: below them not
// even an empty program runs. Sizes are rounded up to whole 16-byte blocks.
constexpr size_t kMinHeap = 1024;
constexpr size_t kMinPystack = 256;
constexpr size_t kSizeUnit = 16;

void stderr_strn(void *, const char *str, size_t len) { fwrite(str, 1, len, stderr); }
const ox_print_t stderr_print = {nullptr, stderr_strn};

int usage(const char *msg) {
    fprintf(stderr,
            "oxbow: %s\nusage: oxbow [-X heapsize=N] [-X heapmax=N] [-X pystack=N] [-X drive=IMG] [-c CODE | FILE] [ARGS]\n",
            msg);
    return kExitUsage;
}

// A size with an optional k or m suffix; 0 when malformed.
size_t parse_size(const char *text) {
    char *end = nullptr;
    unsigned long long v = strtoull(text, &end, 10);
    if (end == text) {
        return 0;
    }
    unsigned long long unit = 1;
    if (*end == 'k' || *end == 'K') {
        unit = 1024;
        end++;
    } else if (*end == 'm' || *end == 'M') {
        unit = 1024 * 1024;
        end++;
    }
    if (*end != '\0' || v == 0 || v > (1ull << 30) / unit) {
        return 0;
    }
    return static_cast<size_t>((v * unit + kSizeUnit - 1) / kSizeUnit * kSizeUnit);
}

// The value of a -X size option (name=text): 0 when it is malformed; one
// smaller than min ends oxbow with a message and the usage status.
size_t size_option(const char *name, const char *text, size_t min) {
    size_t n = parse_size(text);
    if (n != 0 && n < min) {
        fprintf(stderr, "oxbow: -X %s=%s is too small to start the VM (at least %zu bytes)\n", name, text, min);
        exit(kExitUsage);
    }
    return n;
}

// Exit status for an exception that ended the program; prints what must be printed.
int report_exception(ox_obj_t exc) {
    fflush(stdout);
    if (ox_obj_exception_match(exc, &ox_type_SystemExit)) {
        ox_obj_t code = ox_obj_exception_get_value(exc);
        if (code == ox_const_none) {
            return 0;
        }
        if (ox_obj_is_small_int(code)) {
            return static_cast<int>(ox_obj_small_int_value(code) & 0xff);
        }
        // As CPython does, nothing is printed for a code whose __str__
        // raises: the status is 1 either way.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ox_obj_print_helper(&stderr_print, code, PRINT_STR);
            nlr_pop();
            fputc('\n', stderr);
        }
        return 1;
    }
    ox_obj_print_exception(&stderr_print, exc);
    return 1;
}

// Runs source text as the __main__ module; returns the exit status.
int run_source(const char *source_name, const char *text, size_t len, ox_parse_input_kind_t kind) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str(source_name), text, len, 0);
        ox_parse_compile_execute(lex, kind, &OX_STATE_VM(dict_main), &OX_STATE_VM(dict_main));
        nlr_pop();
        return 0;
    }
    return report_exception(static_cast<ox_obj_t>(nlr.ret_val));
}

// Runs one exit handler; what it raises is reported on stderr, as CPython
// reports it, and the other handlers still run.
void run_exit_handler(const atexit_callback_t *cb, void *) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_call_function_n_kw(cb->func, cb->n_pos, cb->n_kw, cb->args);
        nlr_pop();
    } else {
        fflush(stdout);
        fputs("Exception ignored in atexit callback:\n", stderr);
        ox_obj_print_exception(&stderr_print, static_cast<ox_obj_t>(nlr.ret_val));
    }
}

// Whether the input gathered so far needs more lines: a compound statement
// runs until a blank line, and an unfinished line (open bracket, trailing
// backslash) continues.
bool needs_more(const std::string &text, const std::string &last_line) {
    int depth = 0;
    for (char c : text) {
        depth += (c == '(' || c == '[' || c == '{') - (c == ')' || c == ']' || c == '}');
    }
    if (depth > 0) {
        return true;
    }
    size_t end = last_line.find_last_not_of(" \t\r\n");
    if (end != std::string::npos && last_line[end] == '\\') {
        return true;
    }
    bool compound = text.find_first_not_of(" \t") != std::string::npos &&
                    (text.find(":\n") != std::string::npos || text[0] == ' ' || text[0] == '@');
    return compound && last_line.find_first_not_of(" \t\r\n") != std::string::npos;
}

int repl() {
    bool tty = isatty(STDIN_FILENO);
    std::string text;
    std::string line;
    for (;;) {
        if (tty) {
            fputs(text.empty() ? ">>> " : "... ", stdout);
            fflush(stdout);
        }
        if (!oxbow_hostconsole_read_line(&line)) {
            if (tty) {
                fputc('\n', stdout);
            }
            return 0;
        }
        text += line;
        if (needs_more(text, line)) {
            continue;
        }
        if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
            nlr_buf_t nlr;
            if (nlr_push(&nlr) == 0) {
                ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<stdin>"), text.data(), text.size(), 0);
                ox_parse_compile_execute(lex, OX_PARSE_SINGLE_INPUT, &OX_STATE_VM(dict_main),
                                         &OX_STATE_VM(dict_main));
                nlr_pop();
            } else {
                ox_obj_t exc = static_cast<ox_obj_t>(nlr.ret_val);
                if (ox_obj_exception_match(exc, &ox_type_SystemExit)) {
                    return report_exception(exc);
                }
                fflush(stdout);
                ox_obj_print_exception(&stderr_print, exc);
            }
        }
        text.clear();
    }
}

// Starts the VM as the board does: the outer heap first, then the first
// heap area and the pystack taken from it. A port with no outer heap to give
// (the emulated test board) gets them from the C library, and its heap does
// not grow.
void vm_start(size_t heap_bytes, size_t heap_max, size_t pystack_bytes, void *stack_top) {
    ox_stack_ctrl_init();
    ox_stack_set_top(stack_top);
    ox_stack_set_limit(kStackLimit);
    if (heap_max < heap_bytes) {
        heap_max = heap_bytes;
    }
    void *heap;
    void *pystack;
    if (host_heap_init(heap_max + pystack_bytes + kOuterHeapSlack)) {
        heap = port_malloc(heap_bytes, false);
        pystack = port_malloc(pystack_bytes, false);
    } else {
        heap = aligned_alloc(16, heap_bytes);
        pystack = aligned_alloc(16, pystack_bytes);
    }
    if (heap == nullptr || pystack == nullptr) {
        fprintf(stderr, "oxbow: cannot allocate the heap\n");
        exit(kExitUsage);
    }
    gc_init(heap, static_cast<char *>(heap) + heap_bytes);
    ox_pystack_init(pystack, static_cast<char *>(pystack) + pystack_bytes);
    ox_init();
}

void set_argv(int argc, char **argv) {
    ox_obj_t list = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_sys_argv_obj));
    for (int i = 0; i < argc; i++) {
        ox_obj_list_append(list, ox_obj_new_str(argv[i], strlen(argv[i])));
    }
}

}  // namespace

int main(int argc, char **argv) {
    int stack_marker;
    size_t heap_bytes = kDefaultHeap;
    size_t heap_max = kDefaultHeapMax;
    size_t pystack_bytes = kDefaultPystack;
    int i = 1;
    const char *code = nullptr;
    const char *drive = nullptr;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i++) {
        if (strcmp(argv[i], "-X") == 0 && i + 1 < argc) {
            const char *opt = argv[++i];
            if (strncmp(opt, "heapsize=", 9) == 0 && (heap_bytes = size_option("heapsize", opt + 9, kMinHeap)) != 0) {
                continue;
            }
            if (strncmp(opt, "heapmax=", 8) == 0 && (heap_max = size_option("heapmax", opt + 8, kMinHeap)) != 0) {
                continue;
            }
            if (strncmp(opt, "pystack=", 8) == 0 &&
                (pystack_bytes = size_option("pystack", opt + 8, kMinPystack)) != 0) {
                continue;
            }
            if (strncmp(opt, "drive=", 6) == 0 && opt[6] != '\0') {
                drive = opt + 6;
                continue;
            }
            return usage("bad -X option");
        }
        if (strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
            code = argv[++i];
            i++;
            break;
        }
        return usage("unknown option");
    }

    if (drive != nullptr && !oxbow_drive_open(drive)) {
        return kExitUsage;
    }
    // The collector scans the C stack from here up.
    vm_start(heap_bytes, heap_max, pystack_bytes, &stack_marker);
    oxbow_hostconsole_install();
    if (drive != nullptr && !oxbow_drive_mount()) {
        return kExitUsage;
    }
    // Imports read the drive when there is one, else the host's files.
    auto register_files = [drive](const char *script_path) {
        if (drive == nullptr) {
            oxbow_hostfile_register(script_path);
        }
    };
    int status;
    if (code != nullptr) {
        char dash_c[] = "-c";
        char *argv0[] = {dash_c};
        set_argv(1, argv0);
        set_argv(argc - i, argv + i);
        register_files(nullptr);
        status = run_source("<string>", code, strlen(code), OX_PARSE_FILE_INPUT);
    } else if (i < argc) {
        const char *path = argv[i];
        std::string text;
        int err = 0;
        if (!oxbow_read_file(path, &text, &err)) {
            fprintf(stderr, "oxbow: can't open file '%s': %s\n", path, strerror(err));
            return kExitUsage;
        }
        set_argv(argc - i, argv + i);
        register_files(path);
        status = run_source(path, text.data(), text.size(), OX_PARSE_FILE_INPUT);
    } else {
        register_files(nullptr);
        status = repl();
    }
    // Exit handlers run last-registered first, whatever ended the program.
    atexit_walk(run_exit_handler, nullptr);
    atexit_reset();
    fflush(stdout);
    // Files still open are closed by their finalisers, onto the drive.
    gc_deinit();
    ox_deinit();
    oxbow_drive_close();
    return status;
}
