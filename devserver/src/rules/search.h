#pragma once

#include "router.h"
#include "store.h"

namespace devserver {

// GET /search {q}: the search palette's hits, at most eight a group, in the lists items,
// customers, suppliers, doctors, sales and purchases, each hit {id, label, sub}. The text is
// trimmed and must have 2 to 100 characters (else 422 under `q`). A group the user may not
// read is answered as an empty list; items come from the item search's indexes, the others
// match by LIKE with the text taken literally.
void register_search(Router& router, Store& store);

}  // namespace devserver
