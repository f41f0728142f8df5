#pragma once

#include "clock.h"
#include "imports/types.h"

namespace devserver {

// The import types a shop moving from another program (and its daily exports) brings in:
//   opening_stock     batch-wise stock through the opening-stock rule; an unknown item is an error
//   outstanding       unpaid bills of customers and suppliers through the opening-bill rule
//   stock_snapshot    the old program's stock of each batch: a changed quantity is an update
//                     (a correction "Daily sync" to the stated quantity), an unknown batch a
//                     create (its opening stock), an unknown item an error
//   purchase_history, sales_history   old bills kept as history (rules/imported_history.h)
void add_sync_import_types(imports::ImportTypeTable& table, Clock clock);

}  // namespace devserver
