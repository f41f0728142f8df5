/*
 * Fills the order desk by running three seeders in turn, all with the same company, branch and
 * time.
 */
#include "seed_orders.h"

#include "rules/deliveries.h"
#include "rules/orders.h"
#include "rules/short_book.h"

namespace devserver {

void seed_demo_order_desk(Db& db, int64_t company, int64_t branch, const ShopTime& at) {
    seed_demo_patient_orders(db, company, branch, at);
    seed_demo_short_book(db, company, branch, at);
    seed_demo_deliveries(db, company, branch, at);
}

}  // namespace devserver
