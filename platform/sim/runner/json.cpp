// The control interface's JSON (see json.h).
#include "platform/sim/runner/json.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Reads one JSON object by recursive descent and, going the other way, writes text as a JSON
// string literal. One cursor walks the input: json_parse_object handles the outer braces and
// stores each member, while the parser reads keys and values and steps over nested containers to
// find where they end. Each step leaves the cursor just past what it accepted, so the next step
// can start there. A failed step returns false and leaves its message in shared error text, which
// json_parse_object checks at the end to choose its result.
struct parser_t {
    // A reference, not a copy: the text must outlive the parser and stay unchanged while it runs.
    const std::string &s;
    size_t i = 0;
    std::string error;

    void skip_ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) {
            i++;
        }
    }
    // Only the first message is kept, so an outer step may fail again without hiding the cause.
    // Returning false lets callers write return fail(...). The offset is the cursor's place at
    // that moment, which is one past the offending character where the check has already consumed
    // it.
    bool fail(const char *what) {
        if (error.empty()) {
            error = std::string(what) + " at offset " + std::to_string(i);
        }
        return false;
    }
    // Appends one code point as UTF-8: the lead byte tells the length and each following byte
    // carries six bits. For example 0xe9 becomes c3 a9, and 0x20ac becomes e2 82 ac.
    static void put_utf8(std::string *out, unsigned cp) {
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    bool hex4(unsigned *out) {
        if (i + 4 > s.size()) {
            return fail("short \\u escape");
        }
        unsigned v = 0;
        for (int k = 0; k < 4; k++) {
            char c = s[i++];
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return fail("bad \\u escape");
            }
        }
        *out = v;
        return true;
    }
    // Appends the decoded text to out, without clearing it first, and leaves the cursor after the
    // closing quote. On failure out may hold the part decoded so far.
    bool string(std::string *out) {
        if (i >= s.size() || s[i] != '"') {
            return fail("expected a string");
        }
        i++;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            // The cast matters where char is signed: bytes of 0x80 and above would be negative and
            // be refused as control characters, breaking UTF-8 input.
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character in a string");
            }
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (i >= s.size()) {
                return fail("unfinished escape");
            }
            char e = s[i++];
            switch (e) {
                case '"': case '\\': case '/': out->push_back(e); break;
                case 'b': out->push_back('\b'); break;
                case 'f': out->push_back('\f'); break;
                case 'n': out->push_back('\n'); break;
                case 'r': out->push_back('\r'); break;
                case 't': out->push_back('\t'); break;
                case 'u': {
                    unsigned cp;
                    if (!hex4(&cp)) {
                        return false;
                    }
                    if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
                        i += 2;
                        unsigned lo;
                        if (!hex4(&lo) || lo < 0xdc00 || lo >= 0xe000) {
                            return fail("bad surrogate pair");
                        }
                        cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
                    }
                    put_utf8(out, cp);
                    break;
                }
                default:
                    return fail("bad escape");
            }
        }
        if (i >= s.size()) {
            return fail("unterminated string");
        }
        i++;
        return true;
    }
    bool value(json_value_t *out, int depth) {
        // Bounds the recursion, and so the stack that input can use. Members of the outer object
        // start at depth 1, so 32 containers may nest inside it, provided the innermost is empty.
        if (depth > 32) {
            return fail("nested too deeply");
        }
        skip_ws();
        if (i >= s.size()) {
            return fail("expected a value");
        }
        char c = s[i];
        if (c == '"') {
            out->kind = json_value_t::STRING;
            return string(&out->text);
        }
        if (c == '{' || c == '[') {
            out->kind = json_value_t::OTHER;
            char close = c == '{' ? '}' : ']';
            i++;
            skip_ws();
            // The empty container is settled here, because the loop below demands an element on
            // every pass. That also refuses a trailing comma, as in [1,].
            if (i < s.size() && s[i] == close) {
                i++;
                return true;
            }
            for (;;) {
                if (c == '{') {
                    std::string key;
                    skip_ws();
                    if (!string(&key)) {
                        return false;
                    }
                    skip_ws();
                    if (i >= s.size() || s[i++] != ':') {
                        return fail("expected ':'");
                    }
                }
                json_value_t ignored;
                if (!value(&ignored, depth + 1)) {
                    return false;
                }
                skip_ws();
                if (i < s.size() && s[i] == ',') {
                    i++;
                    continue;
                }
                if (i < s.size() && s[i] == close) {
                    i++;
                    return true;
                }
                return fail("expected ',' or the end of the container");
            }
        }
        // Near the end of the text compare sees a shorter piece and simply differs, so no length
        // check is needed. Letters after the word, as in truex, are caught by the caller, which
        // expects a separator next.
        if (s.compare(i, 4, "true") == 0) {
            i += 4;
            out->kind = json_value_t::BOOL;
            out->boolean = true;
            return true;
        }
        if (s.compare(i, 5, "false") == 0) {
            i += 5;
            out->kind = json_value_t::BOOL;
            out->boolean = false;
            return true;
        }
        if (s.compare(i, 4, "null") == 0) {
            i += 4;
            out->kind = json_value_t::NUL;
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            // The string's terminating null stops strtod at the end of the text. The distance it
            // moved advances the cursor; a lone minus sign moves it nowhere and is refused.
            const char *start = s.c_str() + i;
            char *end = nullptr;
            out->number = strtod(start, &end);
            if (end == start) {
                return fail("bad number");
            }
            i += static_cast<size_t>(end - start);
            out->kind = json_value_t::NUMBER;
            return true;
        }
        return fail("unexpected character");
    }
};

}  // namespace

bool json_parse_object(const std::string &text, std::map<std::string, json_value_t> *out, std::string *error) {
    parser_t p{text};
    p.skip_ws();
    if (p.i >= text.size() || text[p.i] != '{') {
        *error = "expected an object";
        return false;
    }
    p.i++;
    p.skip_ws();
    if (p.i < text.size() && text[p.i] == '}') {
        p.i++;
    } else {
        // Errors leave this loop by break, with the message already recorded, and are reported
        // after it. Members stored before the error stay in out, so a caller should not use the
        // map after a false result.
        for (;;) {
            p.skip_ws();
            std::string key;
            json_value_t v;
            if (!p.string(&key)) {
                break;
            }
            p.skip_ws();
            if (p.i >= text.size() || text[p.i++] != ':') {
                p.fail("expected ':'");
                break;
            }
            if (!p.value(&v, 1)) {
                break;
            }
            (*out)[key] = v;
            p.skip_ws();
            if (p.i < text.size() && text[p.i] == ',') {
                p.i++;
                continue;
            }
            if (p.i < text.size() && text[p.i] == '}') {
                p.i++;
                break;
            }
            p.fail("expected ',' or '}'");
            break;
        }
    }
    p.skip_ws();
    // Only white space may follow the closing brace. An earlier error is tested first, since the
    // cursor then usually stands short of the end for that reason.
    if (p.error.empty() && p.i != text.size()) {
        p.fail("text after the object");
    }
    if (!p.error.empty()) {
        *error = p.error;
        return false;
    }
    return true;
}

std::string json_quote(const std::string &text) {
    std::string out = "\"";
    // Taken as unsigned so that bytes of 0x80 and above fall outside the control range below and
    // pass through unchanged, which keeps UTF-8 intact.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    snprintf(buf, sizeof(buf), "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}
