// oxb-cross: compiles a Python source file to a compiled-bytecode (.oxb)
// file with the firmware's own lexer, parser and compiler, so that
// libraries can be shipped precompiled and loaded by import.
//
//   oxb-cross [-o OUT.oxb] [-s SOURCE_NAME] [-O LEVEL] FILE.py
//
// -o   the output file (default: FILE with .py replaced by .oxb, or .oxb
//      appended when FILE does not end in .py)
// -s   the source file name recorded in the file, which tracebacks show
//      (default: FILE as given)
// -O   the optimisation level 0..3, as the firmware's compile() takes it
//      (-O LEVEL or -OLEVEL; level 3 drops line numbers)
//
// The exit status is 0 on success and 1 on any failure, with one line on
// stderr:
//   FILE:LINE: SyntaxError: MESSAGE      a compile error (FILE as given)
//   FILE: TYPE: MESSAGE                  another error while compiling
//   oxb-cross: can't open file 'FILE': REASON
//   oxb-cross: can't write 'OUT': REASON
//   oxb-cross: FILE: can't write .oxb: REASON
// The output is written to a temporary file beside it and renamed over it
// only when complete, so a failed run leaves an existing output untouched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oxbow/readfile.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/oxprint.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "tools/oxbcross/oxb_writer.h"

namespace {

constexpr size_t kHeapBytes = 64 * 1024 * 1024;  // compiling big sources needs room, not the board's limits
constexpr size_t kPystackBytes = 64 * 1024;
constexpr size_t kStackLimit = 1024 * 1024;  // of the host's 8 MiB main stack

const char kUsage[] = "usage: oxb-cross [-o OUT.oxb] [-s SOURCE_NAME] [-O LEVEL] FILE.py\n";

int fail_usage(const char *msg) {
    fprintf(stderr, "oxb-cross: %s\n%s", msg, kUsage);
    return 1;
}

// Writes data to path through a temporary file in the same folder, renamed
// over path once it is complete and on disk.
bool write_atomically(const std::string &path, const std::vector<uint8_t> &data, int *err) {
    std::string tmp = path + ".tmpXXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *err = errno;
        return false;
    }
    // mkstemp makes the file private; give it the mode of any new file.
    mode_t mask = umask(0);
    umask(mask);
    int e = 0;
    if (fchmod(fd, 0666 & ~mask) != 0) {
        e = errno;
    }
    size_t done = 0;
    while (e == 0 && done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno != EINTR) {
                e = errno;
            }
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (e == 0 && fsync(fd) != 0) {
        e = errno;
    }
    if (close(fd) != 0 && e == 0) {
        e = errno;
    }
    if (e == 0 && rename(name.data(), path.c_str()) != 0) {
        e = errno;
    }
    if (e != 0) {
        unlink(name.data());
        *err = e;
        return false;
    }
    return true;
}

std::string default_output(const std::string &input) {
    size_t n = input.size();
    if (n > 3 && input.compare(n - 3, 3, ".py") == 0 && input[n - 4] != '/') {
        return input.substr(0, n - 3) + ".oxb";
    }
    return input + ".oxb";
}

void string_strn(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

// "TYPE: MESSAGE" of an exception; the line of its innermost traceback
// entry goes to *line (0 when it has none).
void describe_exception(ox_obj_t exc, std::string *text, size_t *line) {
    *line = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_print_t print = {text, string_strn};
        ox_obj_print_helper(&print, exc, PRINT_EXC);
        size_t n;
        size_t *values;
        ox_obj_exception_get_traceback(exc, &n, &values);
        if (n >= 3) {
            *line = values[n - 2];
        }
        nlr_pop();
    } else {
        *text = ox_obj_get_type_str(exc);
    }
}

struct CompileJob {
    const char *source_name;
    const std::string *source;
    size_t opt_level;
    std::vector<uint8_t> *out;
    std::string *write_error;  // set when the writer refused the module
};

// Lexes, parses, compiles and writes; returns the exception that ended it
// (null on success or when the writer refused). No object with a
// destructor lives in this frame, which a raise crosses.
ox_obj_t compile_and_write(const CompileJob &job) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        OX_STATE_VM(ox_optimise_value) = job.opt_level;
        ox_lexer_t *lex =
            ox_lexer_new_from_str_len(qstr_from_str(job.source_name), job.source->data(), job.source->size(), 0);
        qstr source_file = lex->source_name;
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        ox_compiled_module_t cm;
        ox_compile_to_raw_code(&tree, source_file, false, &cm);
        oxbcross::write_module(cm, job.out, job.write_error);
        nlr_pop();
        return OX_OBJ_NULL;
    }
    return static_cast<ox_obj_t>(nlr.ret_val);
}

void vm_start(void *stack_top) {
    ox_stack_ctrl_init();
    ox_stack_set_top(stack_top);
    ox_stack_set_limit(kStackLimit);
    void *heap = aligned_alloc(16, kHeapBytes);
    void *pystack = aligned_alloc(16, kPystackBytes);
    if (heap == nullptr || pystack == nullptr) {
        fprintf(stderr, "oxb-cross: cannot allocate the heap\n");
        exit(1);
    }
    gc_init(heap, static_cast<char *>(heap) + kHeapBytes);
    ox_pystack_init(pystack, static_cast<char *>(pystack) + kPystackBytes);
    ox_init();
}

}  // namespace

int main(int argc, char **argv) {
    int stack_marker;
    const char *input = nullptr;
    const char *output = nullptr;
    const char *source_name = nullptr;
    long opt_level = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (strcmp(arg, "-o") == 0 || strcmp(arg, "-s") == 0) {
            if (i + 1 >= argc) {
                return fail_usage("option needs a value");
            }
            (arg[1] == 'o' ? output : source_name) = argv[++i];
            continue;
        }
        if (strncmp(arg, "-O", 2) == 0) {
            const char *level = arg + 2;
            if (*level == '\0') {
                if (i + 1 >= argc) {
                    return fail_usage("option needs a value");
                }
                level = argv[++i];
            }
            char *end = nullptr;
            opt_level = strtol(level, &end, 10);
            if (end == level || *end != '\0' || opt_level < 0 || opt_level > 3) {
                return fail_usage("the optimisation level is 0, 1, 2 or 3");
            }
            continue;
        }
        if (arg[0] == '-' && arg[1] != '\0') {
            return fail_usage("unknown option");
        }
        if (input != nullptr) {
            return fail_usage("one input file only");
        }
        input = arg;
    }
    if (input == nullptr) {
        return fail_usage("no input file");
    }
    if (*input == '\0' || (source_name != nullptr && *source_name == '\0')) {
        return fail_usage("empty file name");
    }
    std::string out_path = output != nullptr ? output : default_output(input);

    std::string source;
    int err = 0;
    if (!oxbow_read_file(input, &source, &err)) {
        fprintf(stderr, "oxb-cross: can't open file '%s': %s\n", input, strerror(err));
        return 1;
    }

    // The collector scans the C stack from here up.
    vm_start(&stack_marker);
    std::vector<uint8_t> data;
    std::string write_error;
    CompileJob job = {source_name != nullptr ? source_name : input, &source, static_cast<size_t>(opt_level),
                      &data, &write_error};
    ox_obj_t exc = compile_and_write(job);
    int status = 0;
    if (exc != OX_OBJ_NULL) {
        std::string text;
        size_t line;
        describe_exception(exc, &text, &line);
        if (line != 0) {
            fprintf(stderr, "%s:%zu: %s\n", input, line, text.c_str());
        } else {
            fprintf(stderr, "%s: %s\n", input, text.c_str());
        }
        status = 1;
    } else if (!write_error.empty()) {
        fprintf(stderr, "oxb-cross: %s: can't write .oxb: %s\n", input, write_error.c_str());
        status = 1;
    }
    gc_deinit();
    ox_deinit();
    if (status != 0) {
        return status;
    }

    if (!write_atomically(out_path, data, &err)) {
        fprintf(stderr, "oxb-cross: can't write '%s': %s\n", out_path.c_str(), strerror(err));
        return 1;
    }
    return 0;
}
