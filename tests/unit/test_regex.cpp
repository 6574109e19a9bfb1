// The regex engine of lib/regex: random patterns of the shared syntax
// against CPython's re (generated at build time), the syntax beyond them
// (escapes, classes, text against bytes subjects, counted repeats),
// malformed and oversized patterns, loops whose body can match nothing,
// and the check that bounds the stack of a deep backtrack.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/regex/regex.h"

namespace {

#include "genhdr/regex_cases.inc"

struct Compiled {
    std::vector<uint8_t> mem;
    regex_prog_t *prog() { return reinterpret_cast<regex_prog_t *>(mem.data()); }
};

// Compiles pattern: false (with the reason in *why) when it is refused.
bool compile(const std::string &pattern, Compiled *out, std::string *why = nullptr) {
    int size = regex_sizecode(pattern.data(), pattern.size());
    if (size < 0) {
        if (why) {
            *why = "too complex";
        }
        return false;
    }
    out->mem.assign(sizeof(regex_prog_t) + static_cast<size_t>(size), 0xee);
    if (regex_compilecode(out->prog(), static_cast<size_t>(size), pattern.data(), pattern.size()) != 0) {
        if (why) {
            *why = "error";
        }
        return false;
    }
    return true;
}

struct Outcome {
    int status;
    std::vector<std::pair<int, int>> spans;  // byte offsets, (-1, -1) for a group that took no part
};

Outcome match(Compiled *c, const std::string &subject, bool anchored, bool utf8 = true, size_t begin = 0,
              regex_check_fun_t check = nullptr, void *ctx = nullptr) {
    regex_prog_t *prog = c->prog();
    std::vector<const char *> slots(regex_slot_count(prog), nullptr);
    regex_subject_t subj = {subject.data() + begin, subject.data() + subject.size(), subject.data()};
    Outcome o;
    o.status = regex_match(prog, &subj, slots.data(), anchored, utf8, check, ctx);
    if (o.status == -1) {
        return o;
    }
    if (o.status == 0) {
        for (const char *s : slots) {
            EXPECT_EQ(s, nullptr) << "slots not restored";
        }
        return o;
    }
    for (unsigned g = 0; g <= prog->sub; g++) {
        if (slots[2 * g] == nullptr) {
            o.spans.push_back({-1, -1});
        } else {
            o.spans.push_back({static_cast<int>(slots[2 * g] - subject.data()),
                               static_cast<int>(slots[2 * g + 1] - subject.data())});
        }
    }
    return o;
}

TEST(Regex, AgreesWithCPython) {
    for (const auto &k : regex_cases) {
        SCOPED_TRACE(std::string("pattern ") + k.pattern + " subject '" + k.subject + "'");
        Compiled c;
        std::string why;
        ASSERT_TRUE(compile(k.pattern, &c, &why)) << why;
        EXPECT_EQ(c.prog()->sub, k.groups);
        Outcome o = match(&c, k.subject, k.anchored);
        ASSERT_EQ(o.status, k.matched ? 1 : 0);
        if (!k.matched) {
            continue;
        }
        for (int g = 0; g <= k.groups; g++) {
            EXPECT_EQ(o.spans[g], std::make_pair(k.spans[2 * g], k.spans[2 * g + 1])) << "group " << g;
        }
    }
}

// Group 0 of a search, as "start,end", or "none".
std::string find(const std::string &pattern, const std::string &subject, bool utf8 = true) {
    Compiled c;
    std::string why;
    if (!compile(pattern, &c, &why)) {
        return why;
    }
    Outcome o = match(&c, subject, false, utf8);
    if (o.status != 1) {
        return "none";
    }
    return std::to_string(o.spans[0].first) + "," + std::to_string(o.spans[0].second);
}

TEST(Regex, SyntaxBeyondTheSharedCases) {
    struct Case {
        const char *pattern;
        std::string subject;
        const char *expect;
    } cases[] = {
        {"", "abc", "0,0"},
        {"a{", "xa{", "1,3"},
        {"a{,", "a{,", "0,3"},
        {"a{1,2", "a{1,2", "0,5"},
        {"x{3}", "xxxxx", "0,3"},
        {"x{2,3}?", "xxxxx", "0,2"},
        {"(?:ab){2}", "abababab", "0,4"},
        {"(?:ab){2,}c", "ababababc", "0,9"},
        {"(?:a|bc){1,2}$", "abcbc", "1,5"},
        {"\\x41\\u00e9", "A\xc3\xa9", "0,3"},
        {"[\\x41-\\x43]+", "zABCD", "1,4"},
        {"[]a]+", "x]a]", "1,4"},
        {"[^]a]", "]ab", "2,3"},
        {"[a\\-z]+", "b-az", "1,4"},
        {"[\\]]", "a]", "1,2"},
        {"\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\^\\$\\\\", ".*+?()[]{}|^$\\", "0,14"},
        {"\\t\\n\\r\\f\\v\\a\\0", std::string("\t\n\r\f\v\a\0", 7), "0,7"},
        {"[\\b]", "a\bb", "1,2"},
        // Text subjects: . and classes take whole characters.
        {".", "\xc3\xa9", "0,2"},
        {"[\xc3\xa9\xe2\x82\xac]+", "a\xe2\x82\xac\xc3\xa9", "1,6"},
        {"[^a]", "a\xe2\x82\xac", "1,4"},
        {"[\\u0100-\\uffff]", "\xc3\xa9\xe2\x82\xac", "2,5"},
        {"\\W", "\xc3\xa9", "0,2"},
        {"\xc3\xa9+", "\xc3\xa9\xc3\xa9x", "0,4"},
        {".{2}$", "a\xc3\xa9\xe2\x82\xac", "1,6"},
        {"\\w+", "caf\xc3\xa9", "0,3"},
        {"\\bcaf\\b", "caf\xc3\xa9", "0,3"},
        {"$", "ab\n", "2,2"},
        {"a$", "a\n\n", "none"},
        {"\\Z", "ab\n", "3,3"},
        {"\\Aa", "ba", "none"},
        {"(a)\\1\\1", "aaaa", "0,3"},
        {"(a)|\\1b", "b", "none"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", "abcdefghijj", "0,11"},
        {"(a)\\10", "aa0", "0,3"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(find(k.pattern, k.subject), k.expect) << k.pattern;
    }
}

TEST(Regex, BytesSubjectsTakeOneByteAtATime) {
    EXPECT_EQ(find(".", "\xc3\xa9", false), "0,1");
    EXPECT_EQ(find("..", "\xc3\xa9", false), "0,2");
    EXPECT_EQ(find("[\\xe9]", "a\xe9", false), "1,2");
    EXPECT_EQ(find("[^a]", "a\xc3", false), "1,2");
    EXPECT_EQ(find("\xc3\xa9", "x\xc3\xa9", false), "1,3");
    EXPECT_EQ(find("[\\u0100-\\uffff]", "\xc4\x80", false), "none");
    // A text subject never matches inside a character.
    EXPECT_EQ(find("[\\x80-\\xff]", "\xc3\xa9", true), "0,2");
    EXPECT_EQ(find("\xa9", "\xc3\xa9", true), "none");
    // Text mode over bytes that are not UTF-8 (stray continuation bytes, a
    // cut sequence) stays inside the subject while it gives characters back.
    EXPECT_EQ(find("[^a]+x", "\xbd\xbd\xbd\xe2" "A", true), "none");
    EXPECT_NE(find("[^a]+\xbd", "\xe2\xbd\xbd\xbd", true), "");
}

TEST(Regex, SearchFromAStartInsideTheSubject) {
    Compiled c;
    ASSERT_TRUE(compile("^b|\\bc", &c));
    // ^ and \b see the real start and the byte before the search start.
    EXPECT_EQ(match(&c, "abc", false, true, 1).status, 0);
    Compiled d;
    ASSERT_TRUE(compile("\\bb", &d));
    EXPECT_EQ(match(&d, "a b", false, true, 2).status, 1);
    EXPECT_EQ(match(&d, "ab", false, true, 1).status, 0);
    Compiled e;
    ASSERT_TRUE(compile("b", &e));
    EXPECT_EQ(match(&e, "abb", true, true, 1).spans[0], std::make_pair(1, 2));
}

TEST(Regex, MalformedPatternsAreRefused) {
    const char *bad[] = {"(", ")", "a)", "(a", "[a", "[", "[]", "[^]", "a**", "a*+", "a{2}{3}", "*a", "+", "?",
                         "{2}", "a{2,1}", "\\", "a\\", "\\q", "\\e", "[\\q]", "[z-a]", "[a-\\d]", "(?P<n>a)",
                         "(?=a)", "(?", "\\1", "(a)\\2", "^*", "$+", "\\b?", "\\x4", "\\xzz", "\\u12",
                         "(a|b", "a|*"};
    for (const char *p : bad) {
        int size = regex_sizecode(p, strlen(p));
        EXPECT_GE(size, 0) << p;
        Compiled c;
        std::string why;
        EXPECT_FALSE(compile(p, &c, &why)) << p;
        EXPECT_EQ(why, "error") << p;
    }
}

TEST(Regex, OversizedPatternsAreTooComplex) {
    std::string deep = std::string(100, '(') + "a" + std::string(100, ')');
    std::string many_groups;
    for (int i = 0; i < 300; i++) {
        many_groups += "(a)";
    }
    std::string long_class = "[";
    for (int i = 0; i < 300; i++) {
        long_class += "\\u" + std::string("1") + "0" + "0" + "0";
        long_class[long_class.size() - 1] = "0123456789abcdef"[i % 16];
        long_class[long_class.size() - 2] = "0123456789abcdef"[(i / 16) % 16];
    }
    long_class += "]";
    // Copies that emit little but cost a long reading each.
    std::string slow = "(?:";
    for (int i = 0; i < 1000; i++) {
        slow += "(?:)";
    }
    slow += "a){10000}";
    const std::string cases[] = {deep,       many_groups, long_class, "(?:ab){20000}", "a{70000}",
                                 "(?:(?:a{1000}){1000}){1000}", slow};
    for (const std::string &p : cases) {
        EXPECT_EQ(regex_sizecode(p.data(), p.size()), -1) << p.substr(0, 40);
    }
    // Just inside the limits.
    std::string deep_ok = std::string(60, '(') + "a" + std::string(60, ')');
    EXPECT_EQ(find(deep_ok, "xa"), "1,2");
    EXPECT_EQ(find("a{65534}", std::string(65534, 'a')), "0,65534");
    EXPECT_EQ(find("(?:){65534}x", "x"), "0,1");
    EXPECT_EQ(find("(?:(?:(?:){1000}){1000}){1000}x", "x"), "0,1");
}

TEST(Regex, LoopsOverEmptyMatchesEnd) {
    struct Case {
        const char *pattern;
        const char *subject;
        const char *expect;
    } cases[] = {
        {"(a*)*", "b", "0,0"}, {"(a*)+", "b", "0,0"}, {"(a*)*b", "aab", "0,3"}, {"(?:a?)*?b", "ab", "0,2"},
        {"()*x", "x", "0,1"},  {"(|a)*", "aa", "0,0"}, {"(a|)+$", "aa", "0,2"}, {"(?:$|a)*", "aa", "0,2"},
        {"(\\b)*a", "a", "0,1"}, {"(a*)*?$", "aa", "0,2"}, {"(?:(?:a*)*)*c", "aac", "0,3"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(find(k.pattern, k.subject), k.expect) << k.pattern;
    }
}

// A check that refuses to go deeper than `limit` bytes of stack below the
// match's caller.
struct StackBound {
    uintptr_t top;
    size_t limit;
    size_t calls = 0;
};

bool check_stack(void *ctx) {
    StackBound *b = static_cast<StackBound *>(ctx);
    b->calls++;
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return b->top - here < b->limit;
}

TEST(Regex, DeepBacktrackingStopsAtTheCheck) {
    Compiled c;
    ASSERT_TRUE(compile("(a|b)*c", &c));
    std::string subject(200000, 'a');
    StackBound bound{reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), 64 * 1024};
    Outcome o = match(&c, subject, true, true, 0, check_stack, &bound);
    EXPECT_EQ(o.status, -1);
    // The same subject through a repeat of one character needs no depth.
    Compiled d;
    ASSERT_TRUE(compile("[ab]*c", &d));
    StackBound bound2{reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), 64 * 1024};
    EXPECT_EQ(match(&d, subject + "c", true, true, 0, check_stack, &bound2).status, 1);
    // A check that says stop at once stops even a plain search.
    auto never = [](void *) { return false; };
    EXPECT_EQ(match(&d, "c", false, true, 0, never, nullptr).status, -1);
}

TEST(Regex, ProgramFieldsAndSlots) {
    Compiled c;
    ASSERT_TRUE(compile("(a)(?:(b*)*)c", &c));
    EXPECT_EQ(c.prog()->sub, 2);
    EXPECT_EQ(c.prog()->nregs, 1);
    EXPECT_EQ(regex_slot_count(c.prog()), 7u);
    Outcome o = match(&c, "zabbc", false);
    ASSERT_EQ(o.status, 1);
    EXPECT_EQ(o.spans[2], std::make_pair(4, 4));
    // The size reported covers the largest extent while compiling: a
    // repeat of nothing shrinks the program after its operand was written.
    const char *p = "(?:abcdefgh){0}x";
    int size = regex_sizecode(p, strlen(p));
    Compiled e;
    ASSERT_TRUE(compile(p, &e));
    EXPECT_LT(e.prog()->bytelen, size);
    EXPECT_EQ(find(p, "abcdefghx"), "8,9");
}

}  // namespace
