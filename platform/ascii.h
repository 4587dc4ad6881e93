// ASCII-only text helpers for protocol tokens, header names and menu commands. Unlike <cctype>
// they never depend on the C locale, and bytes outside ASCII pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace oxu {

// Blank characters around an HTTP field value or media type: space and horizontal tab.
inline constexpr std::string_view kBlanks = " \t";
// All of C's white space: kBlanks plus line feed, carriage return, vertical tab and form feed.
inline constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

// 'A' to 'Z' as 'a' to 'z'; every other byte unchanged.
char ascii_lower(char c);

// `text` with 'a' to 'z' as 'A' to 'Z'.
std::string ascii_upper(std::string_view text);

// Same length and the same bytes once 'A' to 'Z' are read as 'a' to 'z'.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// `text` without the characters of `blanks` at either end.
std::string_view trim(std::string_view text, std::string_view blanks = kBlanks);

}  // namespace oxu
