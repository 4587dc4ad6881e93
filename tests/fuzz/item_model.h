// Plain models of the query and form readings, written a different way from the code they check
// (cut at every "&" first, decode in two passes), for the fuzz targets to compare against.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/settings.h"
#include "web/http/form_items.h"
#include "web/routes/settings_form.h"

namespace oxu::fuzz {

using web::FormError;
using web::FormItem;

struct ModelItems {
    std::vector<FormItem> items;  // views into the split text
    bool malformed = false;
};

// Cuts `text` at every "&"; a piece is key "=" value, cut at its first "=" (or all key without
// "="); empty pieces and a bare "=" give no item. With QuerySplit::stop_at_second_equals a piece
// with two or more "=" makes the text malformed and ends the list before it.
ModelItems model_split(std::string_view text,
                       web::QuerySplit how = web::QuerySplit::stop_at_second_equals);

// True when `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// form, no surrogate, nothing above U+10FFFF.
bool model_is_utf8(std::string_view text);

// "+" to space over the whole value, then "%" and two hex digits to their byte.
std::string model_decode(std::string_view raw);

// The record the items should give, or the error they should end in.
std::expected<Settings, FormError> model_settings_from_form(const std::vector<FormItem>& items,
                                                            bool strict);

// Empty when `got` is exactly the model's reading of `text` split `how`: the same items as the
// same views into `text`, the same malformed flag. Otherwise a description of the first
// difference.
std::string compare_split(std::string_view text, const std::vector<FormItem>& got,
                          bool got_malformed,
                          web::QuerySplit how = web::QuerySplit::stop_at_second_equals);

}  // namespace oxu::fuzz
