#pragma once

#include <memory>

#include "clock.h"
#include "imports/types.h"
#include "router.h"
#include "store.h"

namespace devserver {

// `purchase_bill`: a distributor's bill file becomes one purchase. At upload the cells above
// the column titles name the distributor (a GSTIN, else a supplier's name), the invoice
// number ("Invoice No", "Bill No") and the date ("Date"); what was read goes into the job's
// options with the `detected_*` flags, and the distributor's linked column profile maps the
// columns. The commit books the lines through the purchase rule (items not yet in the
// master are added to it); a bill already entered fails the job with the rule's answer.
void add_bill_import_types(imports::ImportTypeTable& table);

// POST /imports/bulk         multipart `files[]` (at most 30), `type`, `supplier_id`?: a result per file
// POST /imports/bulk-commit  {ids, include_errors}: each job in turn through the commit, a result each
void register_bulk_imports(Router& router, Store& store, Clock clock, std::shared_ptr<const imports::ImportTypeTable> types,
                           const Access& access);

}  // namespace devserver
