// Kept prepared statements: a statement taken again for the same SQL text starts with no
// bindings and no pending row, two uses of one text at once each get their own, and a
// rolled-back write or a schema change leaves the kept statements usable.
#include <gtest/gtest.h>

#include "store.h"
#include "test_support.h"

namespace store_test {

using namespace devserver;
using namespace devserver::testing;

TEST(Store, KeptStatementsStartFreshAndNeverShareOneUse) {
    TempDir dir;
    Store store((dir.path / "kept.sqlite3").string(), 1);
    store.write([](Db& db) {
        db.exec("CREATE TABLE t (n INTEGER)");
        db.exec("INSERT INTO t VALUES (1), (2), (3)");
    });
    const std::string sql = "SELECT n, ? FROM t ORDER BY n";
    store.read([&](Db& db) {
        auto outer = db.prepare(sql);
        outer.bind(1, std::string("outer"));
        ASSERT_TRUE(outer.step());
        {
            // The same text while the first use is between rows.
            auto inner = db.prepare(sql);
            inner.bind(1, std::string("inner"));
            int rows = 0;
            while (inner.step()) {
                EXPECT_EQ(inner.text(1), "inner");
                ++rows;
            }
            EXPECT_EQ(rows, 3);
        }
        EXPECT_EQ(outer.int64(0), 1);
        ASSERT_TRUE(outer.step());
        EXPECT_EQ(outer.int64(0), 2);
        EXPECT_EQ(outer.text(1), "outer");
    });
    // Taken again: from the first row, the binding of its last use gone.
    store.read([&](Db& db) {
        auto again = db.prepare(sql);
        ASSERT_TRUE(again.step());
        EXPECT_EQ(again.int64(0), 1);
        EXPECT_TRUE(again.is_null(1));
    });
    // A write rolled back after a kept statement ran in it, then the table changed.
    EXPECT_THROW(store.write([&](Db& db) {
        db.prepare("INSERT INTO t VALUES (?)").bind(1, int64_t{4}).run();
        throw std::runtime_error("undone");
    }),
                 std::runtime_error);
    store.write([](Db& db) { db.exec("ALTER TABLE t ADD COLUMN m INTEGER DEFAULT 7"); });
    store.write([&](Db& db) { db.prepare("INSERT INTO t VALUES (?, 8)").bind(1, int64_t{5}).run(); });
    const auto counted = store.read([&](Db& db) {
        auto s = db.prepare("SELECT COUNT(*), SUM(m) FROM t");
        s.step();
        return std::make_pair(s.int64(0), s.int64(1));
    });
    EXPECT_EQ(counted, std::make_pair(int64_t{4}, int64_t{7 * 3 + 8}));
}

}  // namespace store_test
