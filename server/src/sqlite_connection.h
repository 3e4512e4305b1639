/*
 * Declares the factory yielding a caller-owned connection pool for a path.
 */
#pragma once

#include "server/database.h"

namespace throng::server {

std::unique_ptr<ConnectionPool> openSqlitePool(const std::string& path);

} // namespace throng::server
