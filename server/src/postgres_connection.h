#pragma once

#include "server/database.h"

namespace throng::server {

// conninfo: a libpq connection URL or key=value string.
std::unique_ptr<ConnectionPool> openPostgresPool(const std::string& conninfo);

} // namespace throng::server
