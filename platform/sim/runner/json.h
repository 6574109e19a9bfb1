// The little JSON the control interface speaks: one flat object per line
// in (string, number, boolean and null members; nested values are parsed
// and ignored), and objects written out by hand.
#pragma once

#include <map>
#include <string>

struct json_value_t {
    enum kind_t { STRING, NUMBER, BOOL, NUL, OTHER } kind = NUL;
    std::string text;  // STRING
    double number = 0;
    bool boolean = false;
};

// Parses one object; false with a reason when the text is not one.
bool json_parse_object(const std::string &text, std::map<std::string, json_value_t> *out, std::string *error);
// A JSON string literal of text (quotes and escapes added).
std::string json_quote(const std::string &text);
