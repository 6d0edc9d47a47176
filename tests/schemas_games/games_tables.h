// The expected layout of lol.proto, pubg.proto and luck_draw.proto, field by field.
#pragma once

#include "schema_check.h"

namespace games_tables {

schema_check::expected_file lol();
schema_check::expected_file pubg();
schema_check::expected_file luck_draw();

}  // namespace games_tables
