// When the program was built: fixed at build time, never computed while it runs.
#pragma once

#include <string_view>

namespace oxu::web {

// RFC 3339 local date and time of the build with nine fraction digits and a numeric offset,
// for example "2021-01-12T15:04:50.008686100+08:00". With SOURCE_DATE_EPOCH set at configure
// time it is that moment (fraction all zeros), so builds of the same sources are reproducible.
std::string_view build_timestamp();

}  // namespace oxu::web
