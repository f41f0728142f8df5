#pragma once

#include "router.h"
#include "store.h"

namespace devserver {

// The receipt printer settings with every key at its default.
json default_printer_settings();

// GET /integrations/printers: the company's settings `printers` over the defaults, every key
// present. PUT /integrations/printers with the whole settings: checked, stored as the
// company's settings `printers` (other settings kept), answered as stored. Both need
// integrations.manage.
void register_printer_settings(Router& router, Store& store);

}  // namespace devserver
