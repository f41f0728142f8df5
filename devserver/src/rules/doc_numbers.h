#pragma once

#include <cstdint>
#include <string>

#include "store.h"

namespace devserver {

// Document numbers of the buying side, "{prefix}-{yyyy}-{6 digits}" (PO-2027-000001), one
// counter per company, prefix and year. Runs inside the caller's write (writers are
// serialised), so two documents never share a number. A counter that does not exist yet
// starts after the highest such number already stored in `collection` under `member`
// (seeded documents keep theirs).
std::string next_doc_no(Db& db, int64_t company, const std::string& prefix, const std::string& year,
                        const std::string& collection, const std::string& member);

std::vector<Migration> doc_number_migrations();

}  // namespace devserver
