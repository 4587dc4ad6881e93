// Log lines stay one line each, whatever a request puts into them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_capture.h"
#include "web/http/log_escape.h"

namespace oxu::web {
namespace {

TEST(LogEscape, ControlCharactersBecomeVisibleEscapes) {
    struct Case {
        std::string text;
        std::string logged;
    };
    // The null case passes its length, because a string built from the bare literal would end at
    // the null. The C1 controls end at \xc2\x9f, so \xc2\xa0 right behind them must stay; likewise
    // \xe2\x80\xa7 comes just before U+2028.
    const Case cases[] = {
        {"plain text, d:\\test.txt", "plain text, d:\\test.txt"},  // backslashes stay
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"\x01\x1f", "\\x01\\x1f"},
        {"C1 \xc2\x85 and \xc2\x9f", "C1 \\u0085 and \\u009f"},
        {"U+2028 \xe2\x80\xa8 U+2029 \xe2\x80\xa9", "U+2028 \\u2028 U+2029 \\u2029"},
        // Other UTF-8, lone bytes and cut sequences pass as they are.
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x80\xa7 \xff \xc2",
         "caf\xc3\xa9 \xc2\xa0 \xe2\x80\xa7 \xff \xc2"},
        {"\xe2\x80", "\xe2\x80"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape_for_log(c.text), c.logged);
    }
}

TEST(LogEscape, AValueCannotForgeALineOfItsOwn) {
    test::LogCapture logged(LogLevel::debug);
    logged.log.debug("location: x\n2026-12-16 Serving at http://0.0.0.0:1\r");
    // The literal is split because f is a hex digit and would otherwise be read as part of the
    // \x85 escape.
    logged.log.warning(
        "Debug: \xc2\x85"
        "forged");
    // The only real line feeds are the two that end the entries; those inside the values have
    // become text.
    EXPECT_EQ(logged.text,
              "location: x\\n2026-12-16 Serving at http://0.0.0.0:1\\r\n"
              "Warning: Debug: \\u0085forged\n");
}

}  // namespace
}  // namespace oxu::web
