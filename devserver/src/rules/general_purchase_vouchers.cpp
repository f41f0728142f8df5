#include "rules/general_purchase_vouchers.h"

namespace devserver {

int64_t post_general_purchase_voucher(Db&, const Principal&, const json&, const std::string&, const std::string&,
                                      const std::string&) {
    return 0;
}

int64_t post_tds_voucher(Db&, const Principal&, const json&, const std::string&, const std::string&) { return 0; }

int64_t post_purchase_return_voucher(Db&, const Principal&, const json&, const std::string&) { return 0; }

void reverse_purchase_voucher(Db&, const Principal&, int64_t, const std::string&, const std::string&) {}

}  // namespace devserver
