// The settings form: POST / stores a new location and answers with the settings page.
#pragma once

#include <expected>
#include <string_view>

#include "store/settings.h"
#include "web/handlers.h"

namespace oxu::web {

// Reads the form text strictly into a record. The text is split to its end first: a value
// holding a further "=" makes it malformed, which logs the error "The request's form string was
// malformed." and gives 400 whatever the items hold. Otherwise items that do not fit the record
// (missing, extra or undecodable field) log "The incoming form failed to parse." and give 422.
std::expected<Settings, unsigned> read_settings_form(std::string_view form_text, Log& log);

}  // namespace oxu::web
