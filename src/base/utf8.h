#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane::utf8 {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the code point at s[i] and advances i past it. A byte that does not
// start a valid, shortest-form sequence yields kInvalid and advances by one, so
// every bad byte counts once.
char32_t next(std::string_view s, size_t& i);

void append(std::string& out, char32_t cp);

// Whether every byte belongs to a valid, shortest-form sequence.
bool isValid(std::string_view s);

// The text with every invalid byte replaced by U+FFFD.
std::string sanitize(std::string_view s);

// Number of code points, an invalid byte counting as one.
size_t length(std::string_view s);

// White space as Unicode defines it.
bool isSpace(char32_t cp);
std::string_view trimSpace(std::string_view s);

// The text with A to Z lower-cased and every other byte as it is: for
// protocol words (schemes, header values, flag values) that are ASCII by rule.
std::string asciiLower(std::string_view s);

// Every code point passed through `map`; invalid bytes pass unchanged.
std::string mapCodePoints(std::string_view s, char32_t (*map)(char32_t));

}  // namespace tolvane::utf8
