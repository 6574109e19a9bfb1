// Helpers for every test program that runs a VM on the host, with or
// without GoogleTest (the fuzz targets use them too): the top of the
// calling thread's stack, and catching what a function raises.
#pragma once

#include <pthread.h>

#include "py/nlr.h"
#include "py/obj.h"

namespace oxtest {

// The highest address of the calling thread's stack (NULL if unknown): the
// collector scans from its own frame up to there, so the frames of a test
// body above the one that starts the VM are scanned too.
inline void *host_stack_top() {
    pthread_attr_t attr;
    void *stack_addr = nullptr;
    size_t stack_size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return nullptr;
    }
    pthread_attr_getstack(&attr, &stack_addr, &stack_size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(stack_addr) + stack_size;
}

// Runs f under a handler: returns the raised exception, or NULL.
template <typename F>
ox_obj_t catch_raise(F &&f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return OX_OBJ_NULL;
    }
    return static_cast<ox_obj_t>(nlr.ret_val);
}

}  // namespace oxtest
