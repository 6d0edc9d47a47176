// The expected layout of core.proto in both revisions, field by field, for schema_check.
#pragma once

#include "schema_check.h"

namespace core_tables {

// The revision that console, print and tallyra carry.
schema_check::expected_file current();

// The revision that glimmet and hubrello carry: the current one with its differences applied.
schema_check::expected_file earlier();

}  // namespace core_tables
