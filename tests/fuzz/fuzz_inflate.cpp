// libFuzzer entry for lib/inflate: the input's first byte picks the
// container (raw DEFLATE, zlib, gzip) and the rest is the stream. It is
// decoded twice, into an output that grows in small steps and moves on
// every growth and into one that grows in large steps: both must give the
// same status and the same bytes, a finished stream can only have taken
// bytes it was given, and output is capped so a bomb ends quickly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/inflate/inflate.h"

namespace {

struct Output {
    size_t step;
    size_t limit;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
};

uint8_t *grow(void *ctx, uint8_t *buf, size_t used, size_t *cap) {
    Output *o = static_cast<Output *>(ctx);
    size_t next = *cap + o->step;
    if (next > o->limit) {
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> block(new uint8_t[next]);
    if (used > 0) {
        memcpy(block.get(), buf, used);
    }
    if (!o->blocks.empty()) {
        memset(o->blocks.back().get(), 0xa5, *cap);
        o->blocks.pop_back();  // freed: a stale pointer is caught by the sanitizer
    }
    o->blocks.push_back(std::move(block));
    *cap = next;
    return o->blocks.back().get();
}

struct Run {
    int status;
    std::vector<uint8_t> out;
    size_t consumed;
};

Run decode(const uint8_t *data, size_t size, inflate_format_t fmt, size_t step, size_t limit) {
    Output o{step, limit, {}};
    auto s = std::make_unique<inflate_state_t>();
    inflate_init(s.get(), data, size, nullptr, 0, grow, &o);
    Run r;
    r.status = inflate_run(s.get(), fmt);
    r.out.assign(s->out, s->out + s->out_len);
    r.consumed = r.status == INFLATE_DONE ? inflate_consumed(s.get()) : 0;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    inflate_format_t fmt = static_cast<inflate_format_t>(data[0] % 3);
    // The stream in a block of its own, so that reads past it are caught.
    std::vector<uint8_t> in(data + 1, data + size);
    Run small = decode(in.data(), in.size(), fmt, 61, 64 * 1024);
    Run big = decode(in.data(), in.size(), fmt, 64 * 1024, 1024 * 1024);
    if (small.status > 0 || (small.status == INFLATE_DONE && small.consumed > in.size())) {
        abort();
    }
    // The output cap is reached at different points, otherwise the two
    // runs see the same stream.
    if (small.status != INFLATE_ERR_OUTPUT && big.status != INFLATE_ERR_OUTPUT &&
        (small.status != big.status || small.out != big.out)) {
        abort();
    }
    return 0;
}
