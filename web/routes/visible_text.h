// A text as a page shows it when nothing of it may hide: what a drop would write, shown to the
// user before and after it is written. Runs of spaces, line breaks, control characters and the
// characters that reorder or hide text (bidirectional controls, zero-width characters) are
// shown as marks; the size is told in characters and lines.
#pragma once

#include <string>
#include <string_view>

namespace oxu::web {

// The HTML of `text` for an element that keeps its line breaks (`white-space: pre-wrap`), every
// character escaped and every mark in `<span class="mark">`:
// - a space at the start or end of a line, or beside another space: "·" (U+00B7); other spaces
//   (no-break, en, em, ideographic and the like) wherever they stand: their code, "[U+00A0]";
// - a line feed: "↵" and the line feed; a carriage return: "␍", and a line feed when no line
//   feed follows it; a tab: "⇥";
// - other C0 controls and DEL: their control pictures ("␀" to "␟", "␡");
// - C1 controls, bidirectional controls and marks (U+061C, U+200E, U+200F, U+202A to U+202E,
//   U+2066 to U+2069), zero-width and invisible characters (U+00AD, U+180E, U+200B to U+200D,
//   U+2060 to U+2064, U+FEFF), and the line and paragraph separators (U+2028, U+2029): their
//   code, "[U+202E]";
// - a byte that is not part of a UTF-8 character: "[0xFF]".
// Nothing of the text itself that could reorder or hide what follows reaches the page.
std::string visible_text_html(std::string_view text);

// The size of `text`: "<n> characters in <m> lines" (singular for 1), counting code points (a
// byte that is not UTF-8 counts as one) and lines as the overlay ends them (a line feed, a
// carriage return, or both in that order, end one).
std::string text_size(std::string_view text);

}  // namespace oxu::web
