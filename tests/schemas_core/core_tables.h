// The expected layout of core.proto in both revisions, field by field, for schema_check.
#pragma once

#include "schema_check.h"

namespace core_tables {

// The revision that console, print and tallyra carry.
schema_check::file_spec current();

// The revision that glimmet and hubrello carry: the current one with its differences applied.
schema_check::file_spec earlier();

}  // namespace core_tables
