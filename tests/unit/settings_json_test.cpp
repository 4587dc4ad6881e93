// The settings record's JSON text: what the writer produces, what the reader accepts, and the
// exact message and position of every refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/settings.h"

namespace oxu {
namespace {

using namespace std::string_literals;

// "location: <text>" for a successful read, the error message otherwise.
std::string outcome(std::string_view json) {
    // Result is true only when a value was read, and each branch touches just the side that
    // exists. The prefix keeps a location that happens to read like an error message from passing
    // for one.
    const Result<Settings> read = settings_from_json(json);
    return read ? "location: " + read->location : read.error().message;
}

TEST(SettingsJson, WritesCompactObjectWithEscapes) {
    struct Case {
        std::string location;
        std::string json;
    };
    // In the raw literals a double backslash is two characters of JSON, while in an ordinary
    // literal it is one backslash. The s suffix on the control-character case is needed because a
    // plain literal converted to std::string ends at its first NUL, which would leave that
    // location empty.
    const std::vector<Case> cases = {
        {"d:\\test.txt", R"({"location":"d:\\test.txt"})"},
        {"", R"({"location":""})"},
        {"\"\t\xC3\xA9", "{\"location\":\"\\\"\\t\xC3\xA9\"}"},
        {"\x1F", R"({"location":"\u001f"})"},
        {"\0\x01\b\t\n\x0B\f\r\x1E"s, R"({"location":"\u0000\u0001\b\t\n\u000b\f\r\u001e"})"},
        {"/\x7F</a>", "{\"location\":\"/\x7F</a>\"}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settings_to_json(Settings{c.location}), c.json);
    }
    // The default location holds one backslash and its JSON two. Checking the value by itself as
    // well tells a wrong default from a wrong escape.
    EXPECT_EQ(settings_to_json(default_settings()), R"({"location":"d:\\test.txt"})");
    EXPECT_EQ(default_settings().location, "d:\\test.txt");
}

// Writes each location and reads it back, so the reader has to undo every escape the writer used.
// No expected JSON is given: a mistake made alike on both sides would pass here and is left to the
// tests with fixed text.
TEST(SettingsJson, EveryLocationSurvivesARoundTrip) {
    std::string all_controls;
    // Collects the 32 characters 0x00 to 0x1F. push_back keeps the leading NUL, at which a C
    // string would end.
    for (char c = 0; c < 0x20; ++c)
        all_controls.push_back(c);
    // Besides control characters, the list holds text that is itself markup or JSON, and
    // characters of two, three and four UTF-8 bytes; all have to come back byte for byte.
    const std::vector<std::string> locations = {
        "",           "d:\\test.txt",      "C:\\\\server\\share\\\"quoted\" name.txt",
        all_controls, "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80 and \xE2\x82\xAC",
        "\x7F/\\/",   "</script><b>&amp;", "{\"location\":\"nested\"}",
    };
    for (const std::string& location : locations) {
        const Result<Settings> back = settings_from_json(settings_to_json(Settings{location}));
        // A failed read has no value to look at, so this leaves the test before the next line
        // dereferences the result.
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(back->location, location);
    }
}

// Members other than location are skipped whatever their type and wherever they stand, and an
// empty location is a value like any other. 1E-400 is too small for a double, yet it is accepted
// in a skipped member. An array holding one string is read as the record too.
TEST(SettingsJson, ReadsObjectsAndArrays) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"location":"a"})", "a"},
        {" \t\r\n{\"location\" : \"a\" }\n\t\r ", "a"},
        {R"({"location":"a","other":[{"x":[{},[]]},{"y":null}]})", "a"},
        {R"({"n":-0.5e+10,"t":true,"f":false,"z":null,"s":"\"\u00e9","a":[1,[2]],"o":{},)"
         R"("e":1E-400,"location":""})",
         ""},
        {R"({"loc\u0061tion":"name compared after escapes"})", "name compared after escapes"},
        {R"({"location":"\u00e9\/\b\ud83d\ude00"})", "\xC3\xA9/\b\xF0\x9F\x98\x80"},
        {R"({"location":"\u0000"})", "\0"s},
        {R"(["a"])", "a"},
        {"[ \"a\" ]", "a"},
        {"{\"location\":\"\xE2\x82\xAC\"}", "\xE2\x82\xAC"},
    };
    for (const auto& [json, location] : cases) {
        EXPECT_EQ(outcome(json), "location: " + location) << json;
    }
}

// These texts are refused for their shape rather than their syntax. Lines and columns count from
// 1, and the position is the last character read when the error was found: the closing quote of
// the second location name (column 26), the end of a number or literal, the closing brace when the
// field is missing. For a map or sequence in place of the string it is the opening bracket, before
// any of the contents.
TEST(SettingsJson, RecordErrorsCarryTheirPositions) {
    // Names are case-sensitive, so Location is just another unknown member. Messages quote the
    // wrong value: strings are escaped again, numbers keep their spelling, so 1e5 stays 1e5 and -0
    // stays -0. A fraction or an exponent makes a number floating point.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"other":1})", "missing field `location` at line 1 column 11"},
        {"{}", "missing field `location` at line 1 column 2"},
        {R"({"Location":"a"})", "missing field `location` at line 1 column 16"},
        {R"({"location":"a","location":"b"})", "duplicate field `location` at line 1 column 26"},
        // The duplicate is refused on its name, before its value is looked at.
        {R"({"location":"a","location":)", "duplicate field `location` at line 1 column 26"},
        {"[]", "invalid length 0, expected struct Settings with 1 element at line 1 column 2"},
        {"[ ]", "invalid length 0, expected struct Settings with 1 element at line 1 column 3"},
        {R"("abc")", R"(invalid type: string "abc", expected struct Settings at line 1 column 5)"},
        {R"("a\"b\n")",
         R"(invalid type: string "a\"b\n", expected struct Settings at line 1 column 8)"},
        {"5", "invalid type: integer `5`, expected struct Settings at line 1 column 1"},
        {" -1.5 ",
         "invalid type: floating point `-1.5`, expected struct Settings at line 1 column 5"},
        {"true", "invalid type: boolean `true`, expected struct Settings at line 1 column 4"},
        {"null", "invalid type: null, expected struct Settings at line 1 column 4"},
        {R"({"location":5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
        {R"({"location":-0})", "invalid type: integer `-0`, expected a string at line 1 column 14"},
        {R"({"location":1e5})",
         "invalid type: floating point `1e5`, expected a string at line 1 column 15"},
        {R"({"location":{"a":1}})", "invalid type: map, expected a string at line 1 column 13"},
        {R"({"location":null})", "invalid type: null, expected a string at line 1 column 16"},
        {"[[1]]", "invalid type: sequence, expected a string at line 1 column 2"},
        {"[false]", "invalid type: boolean `false`, expected a string at line 1 column 6"},
        {"{\n  \"location\": 5\n}",
         "invalid type: integer `5`, expected a string at line 2 column 15"},
    };
    for (const auto& [json, message] : cases) {
        EXPECT_EQ(outcome(json), message) << json;
    }
}

TEST(SettingsJson, SyntaxErrorsCarryTheirPositions) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Structure and end of text.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\n", "EOF while parsing an object at line 2 column 0"},
        {R"({"location")", "EOF while parsing an object at line 1 column 11"},
        {R"({"location":)", "EOF while parsing a value at line 1 column 12"},
        {R"({"location":"a")", "EOF while parsing an object at line 1 column 15"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {R"(["a")", "EOF while parsing a list at line 1 column 4"},
        {R"(["a",)", "EOF while parsing a list at line 1 column 5"},
        {R"({"location" 1})", "expected `:` at line 1 column 13"},
        {R"({"location":"a" "b"})", "expected `,` or `}` at line 1 column 17"},
        {R"({"location":"a"/*c*/})", "expected `,` or `}` at line 1 column 16"},
        {R"({"location":"a",})", "trailing comma at line 1 column 17"},
        {R"({location:"a"})", "key must be a string at line 1 column 2"},
        {R"({"location":"a",1:2})", "key must be a string at line 1 column 17"},
        {R"(["a",])", "trailing comma at line 1 column 6"},
        {R"(["a","b"])", "trailing characters at line 1 column 6"},
        {R"(["a", 5])", "trailing characters at line 1 column 7"},
        {R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
        {R"({"location":"a"}x)", "trailing characters at line 1 column 17"},
        {R"({"location":"a"} {})", "trailing characters at line 1 column 18"},
        {"x", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        // Strings.
        {R"({"location":"a)", "EOF while parsing a string at line 1 column 14"},
        {R"({"location":"a\)", "EOF while parsing a string at line 1 column 15"},
        {R"({"location":"a\q"})", "invalid escape at line 1 column 16"},
        {R"({"location":"\x41"})", "invalid escape at line 1 column 15"},
        {R"({"location":"\u12G4"})", "invalid escape at line 1 column 18"},
        {R"({"location":"\u12)", "EOF while parsing a string at line 1 column 17"},
        {"{\"location\":\"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
        {"{\"location\":\"a\nb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {R"({"location":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 20"},
        {R"({"location":"\ud800\n"})", "lone leading surrogate in hex escape at line 1 column 21"},
        {R"({"location":"\ud800)", "EOF while parsing a string at line 1 column 19"},
        {R"({"location":"\ud800\u0041"})", "invalid unicode code point at line 1 column 25"},
        {R"({"location":"\ud800\ud800"})", "invalid unicode code point at line 1 column 25"},
        {R"({"location":"\udc00"})", "invalid unicode code point at line 1 column 19"},
        {"{\"location\":\"\xFF\"}", "invalid UTF-8 in a string at line 1 column 14"},
        {"{\"location\":\"\xC3\"}", "invalid UTF-8 in a string at line 1 column 14"},
        {"{\"location\":\"\xC0\xAF\"}", "invalid UTF-8 in a string at line 1 column 14"},
        {"{\"location\":\"\xED\xA0\x80\"}", "invalid UTF-8 in a string at line 1 column 14"},
        {"{\"location\":\"\xF4\x90\x80\x80\"}", "invalid UTF-8 in a string at line 1 column 14"},
        {"{\"location\":\"\xC3\xA9\xFF\"}", "invalid UTF-8 in a string at line 1 column 15"},
        {"{\"\xC3\xA9\":1}", "missing field `location` at line 1 column 7"},
        // Numbers and literals, here in skipped members: skipping still checks them.
        {R"({"n":01})", "invalid number at line 1 column 7"},
        {R"({"n":-})", "invalid number at line 1 column 7"},
        {R"({"n":-a})", "invalid number at line 1 column 7"},
        {R"({"n":1.})", "invalid number at line 1 column 8"},
        {R"({"n":1.e3})", "invalid number at line 1 column 8"},
        {R"({"n":1e})", "invalid number at line 1 column 8"},
        {R"({"n":1.5e+)", "EOF while parsing a value at line 1 column 10"},
        {R"({"n":+1})", "expected value at line 1 column 6"},
        {R"({"n":.5})", "expected value at line 1 column 6"},
        {R"({"n":NaN})", "expected value at line 1 column 6"},
        {R"({"n":tru})", "invalid literal at line 1 column 9"},
        {R"({"n":True})", "expected value at line 1 column 6"},
        {R"({"n":nul)", "EOF while parsing a value at line 1 column 8"},
        {R"({"n":[1,]})", "trailing comma at line 1 column 9"},
        {R"({"n":[1 2]})", "expected `,` or `]` at line 1 column 9"},
        {R"({"n":{"a" 1}})", "expected `:` at line 1 column 11"},
        {R"({"n":{"a":1,}})", "trailing comma at line 1 column 13"},
        {R"({"n":"\x"})", "invalid escape at line 1 column 8"},
        {R"({"n":[{"a":[}]}])", "expected value at line 1 column 13"},
        {R"({"n":[1])", "EOF while parsing an object at line 1 column 8"},
    };
    for (const auto& [json, message] : cases) {
        EXPECT_EQ(outcome(json), message) << json;
    }
}

TEST(SettingsJson, NestingIsBounded) {
    // 128 levels in all (the outer object is one of them) are read; one more is refused at
    // its opening bracket, and hostile depth fails the same way without exhausting the stack.
    const std::string deep_ok =
        R"({"n":)" + std::string(127, '[') + std::string(127, ']') + R"(,"location":"a"})";
    // The outer object and 127 arrays make 128 levels, and location is still found after them.
    EXPECT_EQ(outcome(deep_ok), "location: a");
    // The prefix takes 5 columns, so the 128th bracket, which opens level 129, stands at column 5
    // + 128 = 133. Reading ends there, so the missing location is not what gets reported.
    EXPECT_EQ(outcome(R"({"n":)" + std::string(128, '[') + std::string(128, ']') + "}"),
              "nesting too deep at line 1 column 133");
    // Nothing is closed here, yet the error is the depth and not the end of the text: the limit is
    // checked on the way in.
    EXPECT_EQ(outcome(R"({"n":)" + std::string(1'000'000, '[')),
              "nesting too deep at line 1 column 133");
    // Objects count toward the same limit as arrays. This text opens 100,001 of them and closes
    // none.
    std::string objects = R"({"n":)";
    for (int i = 0; i < 100'000; ++i)
        objects += R"({"n":)";
    // Each level takes the five characters of its brace, name and colon, so 128 levels fill 640
    // columns and the brace of level 129 stands at 641.
    EXPECT_EQ(outcome(objects),
              "nesting too deep at line 1 column " + std::to_string(5 + 127 * 5 + 1));
}

}  // namespace
}  // namespace oxu
