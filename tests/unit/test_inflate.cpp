// The DEFLATE decoder of lib/inflate: streams made by CPython's zlib at every
// level and strategy decode to their inputs in all three containers; every
// shortened stream fails; an output buffer that moves on every growth keeps
// back-references right; hand-built blocks reach each malformed-input
// status, the single-code and long-code corners of Huffman decoding; the
// checksums against known values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lib/inflate/checksum.h"
#include "lib/inflate/inflate.h"

namespace {

#include "genhdr/zlib_cases.inc"

// Output growth as the test chooses: by `step` bytes, always into a new
// block (the old one is overwritten before it is dropped, so a stale
// pointer would read garbage), or refused once `limit` is reached.
struct Grower {
    size_t step = 256;
    size_t limit = SIZE_MAX;
    std::vector<std::vector<uint8_t>> blocks;
    size_t grows = 0;
};

uint8_t *grow_moving(void *ctx, uint8_t *buf, size_t used, size_t *cap) {
    Grower *g = static_cast<Grower *>(ctx);
    if (*cap + g->step > g->limit) {
        return nullptr;
    }
    std::vector<uint8_t> next(*cap + g->step, 0x5a);
    if (used > 0) {
        memcpy(next.data(), buf, used);
    }
    if (!g->blocks.empty()) {
        std::fill(g->blocks.back().begin(), g->blocks.back().end(), 0xa5);
    }
    g->blocks.push_back(std::move(next));
    g->grows++;
    *cap = g->blocks.back().size();
    return g->blocks.back().data();
}

struct Result {
    int status;
    std::string out;
    size_t consumed;
    size_t grows;
};

Result run(const std::string &in, inflate_format_t fmt, size_t step = 256, size_t limit = SIZE_MAX) {
    Grower g;
    g.step = step;
    g.limit = limit;
    // Heap state, as the firmware keeps it (it is a few KiB).
    auto s = std::make_unique<inflate_state_t>();
    inflate_init(s.get(), reinterpret_cast<const uint8_t *>(in.data()), in.size(), nullptr, 0, grow_moving, &g);
    int status = inflate_run(s.get(), fmt);
    Result r{status, std::string(reinterpret_cast<const char *>(s->out), s->out_len), 0, g.grows};
    if (status == INFLATE_DONE) {
        r.consumed = inflate_consumed(s.get());
    }
    return r;
}

inflate_format_t format_of(int f) { return static_cast<inflate_format_t>(f); }

std::string stream_of(size_t i) { return std::string(zlib_cases[i].stream, zlib_cases[i].len); }
std::string input_of(size_t i) {
    return std::string(zlib_inputs[zlib_cases[i].input].data, zlib_inputs[zlib_cases[i].input].len);
}

TEST(Inflate, CPythonStreamsDecodeToTheirInput) {
    for (size_t i = 0; i < std::size(zlib_cases); i++) {
        SCOPED_TRACE(zlib_cases[i].name);
        std::string stream = stream_of(i);
        Result r = run(stream, format_of(zlib_cases[i].format));
        ASSERT_EQ(r.status, INFLATE_DONE);
        EXPECT_EQ(r.out, input_of(i));
        EXPECT_EQ(r.consumed, stream.size());
        // What follows the stream is left unread.
        Result t = run(stream + "trailing", format_of(zlib_cases[i].format));
        EXPECT_EQ(t.status, INFLATE_DONE);
        EXPECT_EQ(t.consumed, stream.size());
    }
}

TEST(Inflate, BackReferencesSurviveAMovingOutputBuffer) {
    for (size_t i = 0; i < std::size(zlib_cases); i++) {
        std::string name = zlib_cases[i].name;
        if (name.rfind("text/9/", 0) != 0 && name.rfind("runs/6/", 0) != 0 && name.rfind("far/", 0) != 0) {
            continue;
        }
        SCOPED_TRACE(name);
        size_t step = name.rfind("far/", 0) == 0 ? 997 : 7;
        Result r = run(stream_of(i), format_of(zlib_cases[i].format), step);
        ASSERT_EQ(r.status, INFLATE_DONE);
        EXPECT_EQ(r.out, input_of(i));
        EXPECT_GT(r.grows, 1u);
    }
}

TEST(Inflate, EveryShortenedStreamFails) {
    std::mt19937 rng(3);
    for (size_t i = 0; i < std::size(zlib_cases); i++) {
        SCOPED_TRACE(zlib_cases[i].name);
        std::string stream = stream_of(i);
        std::string name = zlib_cases[i].name;
        bool every = name.rfind("text/6/default/", 0) == 0 || name.rfind("byte/", 0) == 0 ||
                     name.rfind("empty/", 0) == 0 || name.rfind("text/gzip-flags", 0) == 0;
        std::vector<size_t> cuts;
        if (every) {
            for (size_t n = 0; n < stream.size(); n++) {
                cuts.push_back(n);
            }
        } else {
            for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{10}, stream.size() / 2}) {
                if (n < stream.size()) {
                    cuts.push_back(n);
                }
            }
            for (size_t k = 1; k <= 8 && k <= stream.size(); k++) {
                cuts.push_back(stream.size() - k);
            }
            for (int k = 0; k < 4; k++) {
                cuts.push_back(rng() % stream.size());
            }
        }
        for (size_t n : cuts) {
            Result r = run(stream.substr(0, n), format_of(zlib_cases[i].format));
            ASSERT_LT(r.status, 0) << "prefix of " << n << " bytes of " << stream.size();
        }
    }
}

TEST(Inflate, CorruptedContainersNeverSucceedWithOtherData) {
    // A changed byte in a zlib or gzip stream is caught somewhere: by the
    // decoder or by the checksum. Raw DEFLATE may decode to other data.
    std::mt19937 rng(5);
    for (size_t i = 0; i < std::size(zlib_cases); i++) {
        if (zlib_cases[i].format == INFLATE_FORMAT_RAW) {
            continue;
        }
        SCOPED_TRACE(zlib_cases[i].name);
        std::string stream = stream_of(i);
        for (int k = 0; k < 6; k++) {
            std::string bad = stream;
            size_t at = rng() % bad.size();
            bad[at] = static_cast<char>(bad[at] ^ (1 + rng() % 255));
            Result r = run(bad, format_of(zlib_cases[i].format));
            if (r.status == INFLATE_DONE) {
                // Only a change the decoder can't see (a gzip header's time
                // or OS byte, say) may succeed, and then with the same data.
                EXPECT_EQ(r.out, input_of(i)) << "byte " << at;
            }
        }
    }
}

// ---- Hand-built streams ------------------------------------------------------

// Writes fields first bit lowest, as DEFLATE packs them.
struct BitWriter {
    std::string bytes;
    unsigned nbits = 0;
    void put(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; i++) {
            if (nbits % 8 == 0) {
                bytes.push_back('\0');
            }
            if ((value >> i) & 1) {
                bytes.back() = static_cast<char>(bytes.back() | (1 << (nbits % 8)));
            }
            nbits++;
        }
    }
    // A Huffman code: its bits go first bit of the code first.
    void code(uint32_t code, unsigned len) {
        for (unsigned i = len; i-- > 0;) {
            put((code >> i) & 1, 1);
        }
    }
};

// Canonical codes for a set of lengths.
std::vector<uint32_t> canonical(const std::vector<uint8_t> &lengths) {
    unsigned count[16] = {};
    for (uint8_t l : lengths) {
        count[l]++;
    }
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int len = 1; len < 16; len++) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++) {
        if (lengths[s] != 0) {
            codes[s] = next[lengths[s]]++;
        }
    }
    return codes;
}

// A final dynamic block with the given literal/length and distance code
// lengths (sent without repeat codes, each as a 4-bit code-length code),
// then the symbols: literals and the end code as numbers below 257, or
// {length symbol, extra bits, extra value, distance symbol, ...}.
struct Sym {
    unsigned sym;
    unsigned len_extra_bits = 0, len_extra = 0;
    int dist_sym = -1;
    unsigned dist_extra_bits = 0, dist_extra = 0;
};

BitWriter dynamic_block(const std::vector<uint8_t> &lit, const std::vector<uint8_t> &dist,
                        const std::vector<Sym> &syms, bool with_end = true) {
    BitWriter w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(static_cast<uint32_t>(lit.size() - 257), 5);
    w.put(static_cast<uint32_t>(dist.size() - 1), 5);
    w.put(19 - 4, 4);
    // Code-length code: lengths 0..15 each 4 bits (a complete code), the
    // repeat symbols unused. Stored in the format's order.
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (uint8_t sym : order) {
        w.put(sym < 16 ? 4 : 0, 3);
    }
    std::vector<uint8_t> cl(19, 0);
    for (int s = 0; s < 16; s++) {
        cl[s] = 4;
    }
    std::vector<uint32_t> clcodes = canonical(cl);
    for (uint8_t l : lit) {
        w.code(clcodes[l], 4);
    }
    for (uint8_t l : dist) {
        w.code(clcodes[l], 4);
    }
    std::vector<uint32_t> litcodes = canonical(lit);
    std::vector<uint32_t> distcodes = canonical(dist);
    for (const Sym &s : syms) {
        w.code(litcodes[s.sym], lit[s.sym]);
        w.put(s.len_extra, s.len_extra_bits);
        if (s.dist_sym >= 0) {
            w.code(distcodes[s.dist_sym], dist[s.dist_sym]);
            w.put(s.dist_extra, s.dist_extra_bits);
        }
    }
    if (with_end) {
        w.code(litcodes[256], lit[256]);
    }
    return w;
}

std::vector<uint8_t> lengths_for(std::initializer_list<std::pair<unsigned, uint8_t>> set, size_t n = 257) {
    std::vector<uint8_t> l(n, 0);
    for (auto [sym, len] : set) {
        l[sym] = len;
    }
    return l;
}

TEST(Inflate, SingleDistanceCodeOfOneBit) {
    // "ab" then a back-reference of length 4 at distance 2 through the only
    // distance code (symbol 1, code 0): "ababab".
    auto lit = lengths_for({{'a', 2}, {'b', 2}, {256, 2}, {258, 2}}, 259);
    auto dist = lengths_for({{1, 1}}, 2);
    Result r = run(dynamic_block(lit, dist, {{'a'}, {'b'}, {258, 0, 0, 1}}).bytes, INFLATE_FORMAT_RAW);
    ASSERT_EQ(r.status, INFLATE_DONE);
    EXPECT_EQ(r.out, "ababab");
    // The unused one-bit pattern of that code is no code.
    BitWriter w = dynamic_block(lit, lengths_for({{0, 1}}, 1), {{'a'}}, false);
    std::vector<uint32_t> lc = canonical(lit);
    w.code(lc[258], lit[258]);
    w.put(1, 1);
    w.code(lc[256], lit[256]);
    EXPECT_EQ(run(w.bytes, INFLATE_FORMAT_RAW).status, INFLATE_ERR_SYMBOL);
}

TEST(Inflate, LongCodesTakeTheSlowPath) {
    // Lengths 1..14 and two of 15: a complete code whose longest codes do
    // not fit the one-lookup table.
    std::vector<std::pair<unsigned, uint8_t>> set;
    for (unsigned i = 0; i < 14; i++) {
        set.push_back({'a' + i, static_cast<uint8_t>(i + 1)});
    }
    set.push_back({'z', 15});
    set.push_back({256, 15});
    std::vector<uint8_t> lit(257, 0);
    for (auto [s, l] : set) {
        lit[s] = l;
    }
    auto dist = lengths_for({}, 1);
    std::vector<Sym> syms;
    std::string expect;
    for (char c : std::string("zanzibar")) {
        unsigned s = (c >= 'a' && c < 'a' + 14) || c == 'z' ? static_cast<unsigned>(c) : 'n';
        syms.push_back({s});
        expect.push_back(static_cast<char>(s));
    }
    Result r = run(dynamic_block(lit, dist, syms).bytes, INFLATE_FORMAT_RAW);
    ASSERT_EQ(r.status, INFLATE_DONE);
    EXPECT_EQ(r.out, expect);
}

TEST(Inflate, MalformedBlocks) {
    auto lit_ok = lengths_for({{'a', 1}, {256, 1}});
    auto dist_none = lengths_for({}, 1);
    struct Case {
        const char *what;
        std::string stream;
        int status;
    };
    BitWriter hlit;  // dynamic header with 287 literal/length codes
    hlit.put(1, 1);
    hlit.put(2, 2);
    hlit.put(30, 5);
    hlit.put(0, 5);
    hlit.put(0, 4);
    hlit.bytes += std::string(8, '\0');
    BitWriter hdist;  // 31 distance codes
    hdist.put(1, 1);
    hdist.put(2, 2);
    hdist.put(0, 5);
    hdist.put(30, 5);
    hdist.put(0, 4);
    hdist.bytes += std::string(8, '\0');
    BitWriter cl_over;  // code-length code with three one-bit codes
    cl_over.put(1, 1);
    cl_over.put(2, 2);
    cl_over.put(0, 5);
    cl_over.put(0, 5);
    cl_over.put(0, 4);  // 4 code-length lengths: symbols 16, 17, 18, 0
    for (int i = 0; i < 3; i++) {
        cl_over.put(1, 3);
    }
    cl_over.put(0, 3);
    cl_over.bytes += std::string(8, '\0');
    BitWriter repeat_first;  // repeat-previous as the first length
    repeat_first.put(1, 1);
    repeat_first.put(2, 2);
    repeat_first.put(0, 5);
    repeat_first.put(0, 5);
    repeat_first.put(0, 4);
    repeat_first.put(1, 3);  // symbol 16: length 1
    repeat_first.put(0, 3);
    repeat_first.put(0, 3);
    repeat_first.put(1, 3);  // symbol 0: length 1
    repeat_first.code(1, 1);  // canonical: symbol 0 is code 0, symbol 16 code 1
    repeat_first.put(0, 2);
    repeat_first.bytes += std::string(8, '\0');
    BitWriter fixed_286;  // fixed block, literal/length symbol 286
    fixed_286.put(1, 1);
    fixed_286.put(1, 2);
    fixed_286.code(0xc6, 8);
    fixed_286.bytes += std::string(4, '\0');
    BitWriter fixed_dist30;  // fixed block: length 3, distance symbol 30
    fixed_dist30.put(1, 1);
    fixed_dist30.put(1, 2);
    fixed_dist30.code('x' + 0x30, 8);
    fixed_dist30.code(1, 7);  // symbol 257
    fixed_dist30.code(30, 5);
    fixed_dist30.bytes += std::string(4, '\0');
    BitWriter fixed_far;  // fixed block: "x" then distance 2
    fixed_far.put(1, 1);
    fixed_far.put(1, 2);
    fixed_far.code('x' + 0x30, 8);
    fixed_far.code(1, 7);
    fixed_far.code(1, 5);  // distance symbol 1: distance 2
    fixed_far.code(0, 7);
    BitWriter fixed_ok;  // fixed block: "x" then length 3 at distance 1
    fixed_ok.put(1, 1);
    fixed_ok.put(1, 2);
    fixed_ok.code('x' + 0x30, 8);
    fixed_ok.code(1, 7);
    fixed_ok.code(0, 5);
    fixed_ok.code(0, 7);
    auto lit_incomplete = lengths_for({{'a', 2}, {256, 2}});
    auto lit_over = lengths_for({{'a', 1}, {'b', 1}, {256, 1}});
    auto lit_no_end = lengths_for({{'a', 1}, {'b', 1}});
    Case cases[] = {
        {"empty input", "", INFLATE_ERR_TRUNCATED},
        {"block type 3", "\x07", INFLATE_ERR_BLOCK_TYPE},
        {"stored length check", std::string("\x01\x05\x00\xfb\xff", 5) + "hello", INFLATE_ERR_STORED_LENGTH},
        {"stored data cut", std::string("\x01\x05\x00\xfa\xff", 5) + "hell", INFLATE_ERR_TRUNCATED},
        {"stored then nothing", std::string("\x00\x01\x00\xfe\xff", 5) + "h", INFLATE_ERR_TRUNCATED},
        {"287 literal/length codes", hlit.bytes, INFLATE_ERR_CODE_LENGTHS},
        {"31 distance codes", hdist.bytes, INFLATE_ERR_CODE_LENGTHS},
        {"over-subscribed code-length code", cl_over.bytes, INFLATE_ERR_CODE_LENGTHS},
        {"repeat with no previous length", repeat_first.bytes, INFLATE_ERR_CODE_LENGTHS},
        {"incomplete literal/length code", dynamic_block(lit_incomplete, dist_none, {{'a'}}).bytes,
         INFLATE_ERR_CODE_LENGTHS},
        {"over-subscribed literal/length code", dynamic_block(lit_over, dist_none, {}).bytes, INFLATE_ERR_CODE_LENGTHS},
        {"no end-of-block code", dynamic_block(lit_no_end, dist_none, {}, false).bytes + std::string(4, '\0'),
         INFLATE_ERR_CODE_LENGTHS},
        {"only literals, no distance code", dynamic_block(lit_ok, dist_none, {{'a'}, {'a'}}).bytes, INFLATE_DONE},
        {"fixed symbol 286", fixed_286.bytes, INFLATE_ERR_SYMBOL},
        {"fixed distance symbol 30", fixed_dist30.bytes, INFLATE_ERR_SYMBOL},
        {"distance before the start", fixed_far.bytes, INFLATE_ERR_DISTANCE},
        {"fixed run", fixed_ok.bytes, INFLATE_DONE},
        {"fixed run cut", fixed_ok.bytes.substr(0, fixed_ok.bytes.size() - 1), INFLATE_ERR_TRUNCATED},
        {"stored, not final, then nothing", std::string("\x00\x00\x00\xff\xff", 5), INFLATE_ERR_TRUNCATED},
    };
    for (const Case &c : cases) {
        Result r = run(c.stream, INFLATE_FORMAT_RAW);
        EXPECT_EQ(r.status, c.status) << c.what;
    }
    EXPECT_EQ(run(fixed_ok.bytes, INFLATE_FORMAT_RAW).out, "xxxx");
}

std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

TEST(Inflate, MalformedContainers) {
    const std::string body = std::string("\x01\x02\x00\xfd\xff", 5) + "hi";  // stored "hi"
    const auto hi = reinterpret_cast<const uint8_t *>("hi");
    const std::string adler = be32(inflate_adler32(1, hi, 2));
    const std::string gz_head = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    const std::string gz_tail = le32(inflate_crc32(0, hi, 2)) + le32(2);
    struct Case {
        const char *what;
        inflate_format_t fmt;
        std::string stream;
        int status;
    } cases[] = {
        {"zlib ok", INFLATE_FORMAT_ZLIB, "\x78\x9c" + body + adler, INFLATE_DONE},
        {"zlib header check", INFLATE_FORMAT_ZLIB, "\x78\x9d" + body + adler, INFLATE_ERR_HEADER},
        {"zlib method 7", INFLATE_FORMAT_ZLIB, "\x77\x85" + body + adler, INFLATE_ERR_HEADER},
        {"zlib window 2^16", INFLATE_FORMAT_ZLIB, "\x88\x98" + body + adler, INFLATE_ERR_HEADER},
        {"zlib preset dictionary", INFLATE_FORMAT_ZLIB, "\x78\xbb" + body + adler, INFLATE_ERR_DICTIONARY},
        {"zlib Adler-32", INFLATE_FORMAT_ZLIB, "\x78\x9c" + body + be32(inflate_adler32(1, hi, 1)),
         INFLATE_ERR_CHECKSUM},
        {"zlib no Adler-32", INFLATE_FORMAT_ZLIB, "\x78\x9c" + body, INFLATE_ERR_TRUNCATED},
        {"zlib header only", INFLATE_FORMAT_ZLIB, "\x78", INFLATE_ERR_TRUNCATED},
        {"gzip ok", INFLATE_FORMAT_GZIP, gz_head + body + gz_tail, INFLATE_DONE},
        {"gzip magic", INFLATE_FORMAT_GZIP, "\x1f\x8c" + gz_head.substr(2) + body + gz_tail, INFLATE_ERR_HEADER},
        {"gzip method", INFLATE_FORMAT_GZIP, "\x1f\x8b\x07" + gz_head.substr(3) + body + gz_tail,
         INFLATE_ERR_HEADER},
        {"gzip reserved flag", INFLATE_FORMAT_GZIP, "\x1f\x8b\x08\x20" + gz_head.substr(4) + body + gz_tail,
         INFLATE_ERR_HEADER},
        {"gzip CRC-32", INFLATE_FORMAT_GZIP, gz_head + body + le32(0) + le32(2), INFLATE_ERR_CHECKSUM},
        {"gzip length", INFLATE_FORMAT_GZIP, gz_head + body + le32(inflate_crc32(0, hi, 2)) + le32(3),
         INFLATE_ERR_CHECKSUM},
        {"gzip header CRC", INFLATE_FORMAT_GZIP,
         std::string("\x1f\x8b\x08\x02", 4) + gz_head.substr(4) + "\x00\x00" + body + gz_tail, INFLATE_ERR_CHECKSUM},
        {"gzip name never ends", INFLATE_FORMAT_GZIP, std::string("\x1f\x8b\x08\x08", 4) + gz_head.substr(4) + "abc",
         INFLATE_ERR_TRUNCATED},
        {"gzip extra longer than input", INFLATE_FORMAT_GZIP,
         std::string("\x1f\x8b\x08\x04", 4) + gz_head.substr(4) + "\xff\xff" + "abc", INFLATE_ERR_TRUNCATED},
        {"gzip trailer cut", INFLATE_FORMAT_GZIP, gz_head + body + gz_tail.substr(0, 7), INFLATE_ERR_TRUNCATED},
        {"gzip empty", INFLATE_FORMAT_GZIP, "", INFLATE_ERR_TRUNCATED},
    };
    for (const Case &c : cases) {
        Result r = run(c.stream, c.fmt);
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

TEST(Inflate, OutputThatCannotGrow) {
    std::string stream = std::string("\x01\x05\x00\xfa\xff", 5) + "hello";
    EXPECT_EQ(run(stream, INFLATE_FORMAT_RAW, 4, 4).status, INFLATE_ERR_OUTPUT);
    EXPECT_EQ(run(stream, INFLATE_FORMAT_RAW, 5, 5).status, INFLATE_DONE);
    // No grow function at all: only the room given at the start.
    inflate_state_t s;
    uint8_t buf[3];
    inflate_init(&s, reinterpret_cast<const uint8_t *>(stream.data()), stream.size(), buf, sizeof(buf), nullptr,
                 nullptr);
    EXPECT_EQ(inflate_run(&s, INFLATE_FORMAT_RAW), INFLATE_ERR_OUTPUT);
}

TEST(Checksum, KnownValuesAndContinuation) {
    auto p = [](const char *s) { return reinterpret_cast<const uint8_t *>(s); };
    EXPECT_EQ(inflate_crc32(0, p("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(inflate_crc32(0, p(""), 0), 0u);
    EXPECT_EQ(inflate_crc32(inflate_crc32(0, p("1234"), 4), p("56789"), 5), 0xCBF43926u);
    EXPECT_EQ(inflate_adler32(1, p("Wikipedia"), 9), 0x11E60398u);
    EXPECT_EQ(inflate_adler32(1, p(""), 0), 1u);
    // Long input: the deferred modulo against a byte-by-byte one.
    std::vector<uint8_t> big(200000, 0xff);
    for (size_t i = 0; i < big.size(); i += 7) {
        big[i] = static_cast<uint8_t>(i);
    }
    uint32_t a = 1, b = 0;
    for (uint8_t c : big) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(inflate_adler32(1, big.data(), big.size()), (b << 16) | a);
    uint32_t split = inflate_adler32(inflate_adler32(1, big.data(), 12345), big.data() + 12345, big.size() - 12345);
    EXPECT_EQ(split, (b << 16) | a);
}

}  // namespace
