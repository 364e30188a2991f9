#pragma once

#include "store/database.h"

namespace zuvek::store {

// Creates the tables on a new database; an existing one is left as it is.
void create_schema(Database& database);

}  // namespace zuvek::store
