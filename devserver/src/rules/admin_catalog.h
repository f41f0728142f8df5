#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "rules/admin.h"
#include "store.h"

namespace devserver {

// The catalogue kind of a console path segment ("items" -> "item"); empty when unknown.
std::string catalog_kind_of(const std::string& segment);

// The console's master catalogue over `catalog_rows`: GET /admin/catalog/stats and
// /admin/catalog/{kind} [catalog.view]; adding, approving, rejecting and removing entries and
// POST /admin/catalog/prune [catalog.manage], which counts (dry run) or deletes the catalogue
// medicines that `cloud` shops adopted and never used (no batch, stock movement, sale,
// purchase or other record naming the item). Answers the registered routes.
std::vector<AdminRoute> register_admin_catalog(Router& router, Store& store, Clock clock);

}  // namespace devserver
