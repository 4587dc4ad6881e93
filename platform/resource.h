// Read-only data compiled into the executable image. Windows only: other systems' executables
// carry no resources, and the program embeds its bytes there another way.
#pragma once

#include <span>
#include <vector>

#include "platform/error.h"

namespace oxu {

// The bytes of the executable's raw-data resource `id` (Windows: type RCDATA, looked up in the
// .exe itself). They live in the loaded image, so the span stays valid for the life of the
// process and nothing needs releasing. Fails when the executable carries no such resource (the
// operating-system error).
Result<std::span<const unsigned char>> raw_resource(int id);

// The executable's icon resource `id` (Windows: type RT_GROUP_ICON with its RT_ICON images) as
// an ICO file: header, directory and images in the resource's order, each image right after the
// one before. For an icon compiled from an ICO file whose images follow one another without
// gaps, these are that file's bytes. Fails when the group or one of its images is missing (the
// operating-system error), or when the group's directory is cut short.
Result<std::vector<unsigned char>> icon_resource_file(int id);

}  // namespace oxu
