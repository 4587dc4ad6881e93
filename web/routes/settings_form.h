// The settings form: POST / stores a new location and answers with the settings page.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/settings.h"
#include "web/http/form_items.h"
#include "web/http/handler.h"

namespace oxu::web {

struct FormError {
    enum class Kind { bad_value, extra_field, missing_field };
    Kind kind;
    std::string key;    // the raw key of the offending item, or "location" when missing
    std::string value;  // the raw value of the offending item; empty when missing

    std::string message() const;  // one printable line naming the field, for logs
};

// Reads the record from form items, in order; the first error ends the reading. Keys are compared
// raw. Values of "location" are decoded ("+" to space, then "%XX"; a "%" without two hex digits
// stays) and must decode to UTF-8 (else bad value); the last one wins. The location kept is
// location_as_stored of the decoded text (targets/windows_path.h). In strict mode any other
// key except "_method" is an extra field; in lenient mode other keys are skipped. No "location"
// item at all is a missing field.
std::expected<Settings, FormError> settings_from_form(std::span<const FormItem> items, bool strict);

// Reads the form text strictly into a record. The text is split to its end first: a value
// holding a further "=" makes it malformed, which logs the error "The request's form string was
// malformed." and gives 400 whatever the items hold. Otherwise items that do not fit the record
// (missing, extra or undecodable field) log "The incoming form failed to parse." and give 422.
std::expected<Settings, unsigned> read_settings_form(std::string_view form_text, Log& log);

// Nothing when `location` may be stored; for a location whose file Windows would run as a program
// (platform/runnable_file.h) logs the warning `Settings change refused: "<location>" ends in
// <extension>, a file that runs as a program on Windows.` and gives the 422 failure whose page
// says why and what to choose instead. Every form that chooses a location asks this first.
std::optional<Failure> runnable_location_refusal(std::string_view location, Log& log);

// POST /: stores a new location from the form text in `request.body` (already read by the
// dispatcher's form-body rules) and answers with the settings page; a location that
// runnable_location_refusal refuses gets its 422 and is not stored; a store failure gives the
// debug-error response.
Outcome handle_settings_form(const RequestView& request, Log& log);

}  // namespace oxu::web
