// The expected layout of lol.proto, pubg.proto and luck_draw.proto, field by field.
#pragma once

#include "schema_check.h"

namespace games_tables {

schema_check::file_spec lol();
schema_check::file_spec pubg();
schema_check::file_spec luck_draw();

}  // namespace games_tables
