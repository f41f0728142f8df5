#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Label templates and label jobs.
//
// GET /labels/templates, GET /labels/presets (labels.print): the company's templates
// {id, name, is_default, config} and the stationery presets {key, name}.
// POST /labels/templates {name, preset}, PUT /labels/templates/{id} {name, is_default, config},
// DELETE /labels/templates/{id} (settings.manage or masters.manage): config errors as 422
// under `config.<key>`; a new default clears the old one; the last template is never deleted.
// POST /labels/lines (labels.print): label lines of a purchase (keys "p:{purchase_item_id}"),
// of items ("i:{item_id}") or batches ("b:{batch_id}") by ids, category, manufacturer, rack,
// price change since a day, or every batch in stock.
// POST /labels/jobs (labels.print): lays the labels out and answers them as JSON, or as a PDF,
// TSPL or ZPL file. A batch or item without a barcode gets a code assigned once and stored.
void register_labels(Router& router, Store& store, Clock clock);

std::vector<Migration> label_migrations();

// The templates a new shop starts with: a 50 × 25 mm roll (the default) and an A4 3 × 8 sheet.
void seed_label_templates(Db& db, int64_t company, const std::string& now);

}  // namespace devserver
