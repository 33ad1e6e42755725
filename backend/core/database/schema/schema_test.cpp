/*
 * Applies the embedded table files and migrations to test databases and checks what comes out: on
 * a fresh database, on a second start, after a newer set of migrations, and from the oldest shape.
 * TestDatabase::Create gives a finished database unless it is told to leave the schema out, in
 * which case the test runs the steps itself. Where a test runs both steps, the migrations go first
 * and the table files second. ShapeOf and Count reduce a database to values that can be compared.
 */
#include "core/database/schema/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/database/models/role_nav_access.h"
#include "core/database/sync/runner.h"
#include "core/database/testing/fixture.h"

namespace norvessa::database {
namespace {

using ::testing::ElementsAre;
using testing::TestDatabase;

// Holds names only, in sorted sets. Two databases that differ just in a column's type, order or
// constraints have equal shapes.
struct Shape {
  std::map<std::string, std::set<std::string>> columns;  // table -> columns
  std::set<std::string> indexes;                         // named indexes
};

Shape ShapeOf(Pool& pool) {
  Shape shape;
  // SQLite makes sqlite_sequence by itself for AUTOINCREMENT, so it is left out. Virtual tables
  // and their shadow tables are listed as tables too and do count.
  auto tables = models::QueryMany<std::string>(
      pool, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'");
  EXPECT_TRUE(tables);
  for (const auto& t : *tables) {
    // Unlike table_info, table_xinfo also lists generated columns and the hidden columns of
    // virtual tables.
    auto cols = models::QueryMany<std::string>(pool, "SELECT name FROM pragma_table_xinfo(?)", t);
    EXPECT_TRUE(cols);
    shape.columns[t] = {cols->begin(), cols->end()};
  }
  // SQLite names the indexes behind UNIQUE and PRIMARY KEY constraints sqlite_autoindex..., so
  // such a constraint does not show in a shape.
  auto idx = models::QueryMany<std::string>(
      pool,
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%'");
  EXPECT_TRUE(idx);
  shape.indexes = {idx->begin(), idx->end()};
  return shape;
}

// Reads a single integer, a COUNT or an id alike. A failed query is recorded with its SQL and
// gives -1, which no COUNT returns.
std::int64_t Count(Pool& pool, const std::string& sql) {
  auto n = models::QueryOne<std::int64_t>(pool, sql);
  EXPECT_TRUE(n) << sql << ": " << (n ? "" : n.error().message);
  return n ? *n : -1;
}

// Reads from the source tree, not from the embedded files. A file that cannot be opened gives an
// empty text.
std::string ReadTestFile(const std::string& rel) {
  std::ifstream in(std::string(NORVESSA_SOURCE_DIR) + "/backend/core/database/schema/" + rel);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class QuietLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetSink hands back the sink it replaces; TearDown puts it back, so the silence lasts for one
    // test only.
    prev_ = log::SetSink([](std::string_view) {});
  }
  void TearDown() override { log::SetSink(prev_); }
  log::Sink prev_;
};
using SchemaTest = QuietLog;

TEST_F(SchemaTest, EmbeddedSetsHoldEveryFile) {
  auto tables = schema::TableFiles().ReadDir();
  auto migrations = schema::MigrationFiles().ReadDir();
  ASSERT_TRUE(tables && migrations);
  // These totals change with each file added or removed. The number of migrations is repeated
  // below, where rows of the migrations table are counted.
  EXPECT_EQ(tables->size(), 50u);
  EXPECT_EQ(migrations->size(), 30u);
}

TEST_F(SchemaTest, FreshDatabaseHasTheFullSchemaAndSeeds) {
  auto db = TestDatabase::Create();
  ASSERT_TRUE(db) << db.error().message;
  Pool& pool = (*db)->pool();

  Shape shape = ShapeOf(pool);
  // 51 tables, the patient search index with its five shadow tables, and the runner's own
  EXPECT_EQ(shape.columns.size(), 58u);
  EXPECT_TRUE(shape.columns.contains("migrations"));
  // A fresh database has every migration on record as well, so a later start has none left to
  // apply.
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM migrations"), 30);
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
  auto integrity = models::QueryOne<std::string>(pool, "PRAGMA integrity_check");
  ASSERT_TRUE(integrity);
  EXPECT_EQ(*integrity, "ok");

  auto roles = models::QueryMany<std::string>(pool, "SELECT name FROM roles ORDER BY id");
  ASSERT_TRUE(roles);
  // Ordered by id, so this also fixes the ids: "doctor" comes last, as number 4. The upgrade test
  // expects the same id.
  EXPECT_THAT(*roles, ElementsAre("manager", "assistant", "admin", "doctor"));

  // Default grants per role, every one named by its role and key.
  struct Grant {
    const char* role;
    std::int64_t count;
  };
  // Together 21 + 21 + 5 + 8 = 55 grants, the total that later checks rely on.
  for (auto g :
       {Grant{"admin", 21}, Grant{"manager", 21}, Grant{"assistant", 5}, Grant{"doctor", 8}}) {
    EXPECT_EQ(Count(pool, fmt::format("SELECT COUNT(*) FROM role_nav_access n JOIN roles r "
                                      "ON r.id = n.role_id WHERE r.name = '{}'",
                                      g.role)),
              g.count)
        << g.role;
  }
  // IS NOT treats NULL as a value, so a grant without a uuid would be counted too; with <> it
  // would slip through.
  EXPECT_EQ(Count(pool,
                  "SELECT COUNT(*) FROM role_nav_access n JOIN roles r ON r.id = n.role_id "
                  "WHERE n.uuid IS NOT nv_link_uuid(r.name || ':' || n.nav_key)"),
            0);
  // This ties the SQL side to the C++ side: the seeded row must carry the very uuid that
  // RoleNavAccessUUID computes from the same role and key.
  EXPECT_EQ(Count(pool,
                  "SELECT COUNT(*) FROM role_nav_access n JOIN roles r ON r.id = n.role_id "
                  "WHERE r.name = 'assistant' AND n.nav_key = 'billing' "
                  "AND n.uuid = '" + models::RoleNavAccessUUID("assistant", "billing") + "'"),
            1);
  // As many different uuids as grants: no two share one, and none is NULL, since COUNT(DISTINCT)
  // skips NULL.
  EXPECT_EQ(Count(pool, "SELECT COUNT(DISTINCT uuid) FROM role_nav_access"), 55);
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM role_nav_access WHERE nav_key = 'data-import'"), 0);

  // Columns that the migrations add on old databases come from the table files here.
  for (const char* col : {"has_unresolved_conflict", "discount_amount", "discount_reason",
                          "discounted_by_employee_uuid", "discounted_at"}) {
    EXPECT_TRUE(shape.columns["payments"].contains(col)) << col;
  }

  // The first employee gets the id 19954.
  auto employee = (*db)->InsertEmployee();
  ASSERT_TRUE(employee) << employee.error().message;
  EXPECT_EQ(Count(pool, "SELECT id FROM employees"), 19954);
}

TEST_F(SchemaTest, SyncQuarantineExistsAfterTheMigrationsAlone) {
  // Without the schema the migrations find none of the tables they would change on an old
  // database, and they must still succeed.
  auto db = TestDatabase::Create(/*apply_schema=*/false);
  ASSERT_TRUE(db);
  ASSERT_TRUE(sync::ApplyMigrations((*db)->pool(), schema::MigrationFiles()));
  Shape shape = ShapeOf((*db)->pool());
  // The two are sync_quarantine and the runner's own migrations table.
  EXPECT_EQ(shape.columns.size(), 2u);
  EXPECT_TRUE(shape.columns.contains("sync_quarantine"));
}

TEST_F(SchemaTest, ASecondStartChangesNothing) {
  auto db = TestDatabase::Create();
  ASSERT_TRUE(db);
  Pool& pool = (*db)->pool();
  // Boils the seeds, the migration records, the id counters and the schema text down to one
  // string. The letter in front keeps rows of different tables apart, and the sorting makes the
  // text independent of storage order. sqlite_sequence is included because it shows ids that were
  // used up even if their rows are gone. A NULL in a joined column makes the whole entry NULL, and
  // group_concat skips it.
  const std::string snapshot_sql =
      "SELECT group_concat(x, '|') FROM ("
      "SELECT 'r' || id || name || created_at AS x FROM roles UNION ALL "
      "SELECT 'n' || id || uuid || role_id || nav_key || created_at FROM role_nav_access "
      "UNION ALL SELECT 's' || name || seq FROM sqlite_sequence UNION ALL "
      "SELECT 'm' || id || name || applied_at FROM migrations UNION ALL "
      "SELECT 'q' || type || name || sql FROM sqlite_master WHERE sql IS NOT NULL "
      "ORDER BY 1)";
  auto before = models::QueryOne<std::string>(pool, snapshot_sql);
  ASSERT_TRUE(before);
  // Create has already applied the schema, so this is the second start. The timestamps in the
  // snapshot would show a row that was written anew.
  ASSERT_TRUE(sync::ApplyMigrations(pool, schema::MigrationFiles()));
  ASSERT_TRUE(sync::ApplyDatabaseSchema(pool, schema::TableFiles()));
  auto after = models::QueryOne<std::string>(pool, snapshot_sql);
  ASSERT_TRUE(after);
  EXPECT_EQ(*before, *after);
}

// A program put back after an update opens the database that the newer version migrated:
// the newer set only adds (a column, a table, an index) and rewrites values, and this
// version's runner passes over the migration it does not know.
TEST_F(SchemaTest, AnOlderRunnerStartsOnADatabaseANewerSetMigrated) {
  auto db = TestDatabase::Create();
  ASSERT_TRUE(db) << db.error().message;
  Pool& pool = (*db)->pool();
  std::map<std::string, std::string> newer;
  auto names = schema::MigrationFiles().ReadDir();
  ASSERT_TRUE(names);
  // The newer set is today's files plus one, so the only migration not yet on record is the added
  // one.
  for (const auto& e : *names) newer[e.name] = *schema::MigrationFiles().ReadFile(e.name);
  newer["999_newer_version.up.sql"] =
      "ALTER TABLE patients ADD COLUMN newer_note TEXT;\n"
      "CREATE TABLE newer_things (id INTEGER PRIMARY KEY, note TEXT NOT NULL);\n"
      "CREATE INDEX idx_newer_things_note ON newer_things (note);\n"
      "INSERT INTO newer_things (note) VALUES ('written by the newer version');\n"
      "UPDATE employees SET username = lower(username);\n";
  // First the start of the newer version, with its own migrations and today's table files.
  ASSERT_TRUE(sync::ApplyMigrations(pool, sync::MapFileSet(newer)));
  ASSERT_TRUE(sync::ApplyDatabaseSchema(pool, schema::TableFiles()));

  // Now the older version starts: its set lacks 999_newer_version, though the database has that
  // name on record.
  auto migrated = sync::ApplyMigrations(pool, schema::MigrationFiles());
  ASSERT_TRUE(migrated) << migrated.error().message;
  auto applied = sync::ApplyDatabaseSchema(pool, schema::TableFiles());
  ASSERT_TRUE(applied) << applied.error().message;
  Shape shape = ShapeOf(pool);
  EXPECT_TRUE(shape.columns["patients"].contains("newer_note"));
  EXPECT_TRUE(shape.indexes.contains("idx_newer_things_note"));
  // Still one row: the older start neither dropped the table nor ran the insert again.
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM newer_things"), 1);
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM migrations WHERE name = '999_newer_version.up.sql'"),
            1);
}

TEST_F(SchemaTest, ARemovedDefaultGrantComesBackUnderItsOwnUuid) {
  auto db = TestDatabase::Create();
  ASSERT_TRUE(db);
  Pool& pool = (*db)->pool();
  // The assistant role has 5 default grants, so 4 are left after this.
  ASSERT_TRUE(
      (*db)->Exec("DELETE FROM role_nav_access WHERE nav_key = 'billing' AND "
                  "role_id = (SELECT id FROM roles WHERE name = 'assistant')"));
  // Running the table files again is enough to bring the seed back; no migration takes part.
  ASSERT_TRUE(sync::ApplyDatabaseSchema(pool, schema::TableFiles()));
  EXPECT_EQ(Count(pool,
                  "SELECT COUNT(*) FROM role_nav_access n JOIN roles r ON r.id = "
                  "n.role_id WHERE r.name = 'assistant' AND uuid IS NOT NULL"),
            5);
  // The uuid is derived from the role and the key, so the new row carries the same one as the
  // deleted row. A random uuid would make this count 0.
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM role_nav_access WHERE uuid = '" +
                            models::RoleNavAccessUUID("assistant", "billing") + "'"),
            1);
}

// Stations that drew their grants' uuids at random: the migration names every grant by its
// role and key, the same on both, and a second run touches no row.
TEST_F(SchemaTest, TheGrantMigrationNamesEveryGrantAlikeOnEveryStationAndOnlyOnce) {
  const std::string migration = "028_role_nav_access_link_uuids.up.sql";
  // The text is run directly, because the runner already has this migration on record and would
  // not apply it again.
  auto text = schema::MigrationFiles().ReadFile(migration);
  ASSERT_TRUE(text) << text.error().message;
  // Lists every grant as role:key=uuid in sorted order. Row ids are left out, so the texts of two
  // databases can be compared.
  const std::string ids_sql =
      "SELECT group_concat(x, '|') FROM (SELECT r.name || ':' || n.nav_key || '=' || n.uuid AS x "
      "FROM role_nav_access n JOIN roles r ON r.id = n.role_id ORDER BY 1)";
  std::vector<std::string> ids;
  for (int station = 0; station < 2; ++station) {
    auto db = TestDatabase::Create();
    ASSERT_TRUE(db);
    Pool& pool = (*db)->pool();
    // Each round plays a station with random uuids of its own. The trigger is created after that
    // update, so it counts only what the migration does, one row in touched for each updated
    // grant.
    ASSERT_TRUE((*db)->Exec(
        "UPDATE role_nav_access SET uuid = lower(hex(randomblob(16)));"
        "CREATE TABLE touched (id INTEGER);"
        "CREATE TRIGGER count_touches AFTER UPDATE ON role_nav_access "
        "BEGIN INSERT INTO touched VALUES (NEW.id); END;"));
    ASSERT_TRUE(sync::ExecInTransaction(pool, *text));
    // All 55 grants had a random uuid, so each is renamed exactly once.
    EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM touched"), 55);
    auto named = models::QueryOne<std::string>(pool, ids_sql);
    ASSERT_TRUE(named) << named.error().message;
    ids.push_back(*named);

    // The counter is emptied so that the second run is measured alone.
    ASSERT_TRUE((*db)->Exec("DELETE FROM touched"));
    ASSERT_TRUE(sync::ExecInTransaction(pool, *text));
    // An UPDATE trigger fires even when the value stays the same, so 0 means that the migration's
    // statement picks no grant that already has its right uuid.
    EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM touched"), 0);
  }
  // The two rounds began with different random uuids, so equal texts mean that nothing of the old
  // values is left.
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_NE(ids[0].find("admin:dashboard=" + models::RoleNavAccessUUID("admin", "dashboard")),
            std::string::npos);
}

// The search key and its index follow the name columns, and a write that leaves them as they
// were (an upsert writes every column) writes nothing to the index.
TEST_F(SchemaTest, ThePatientSearchIndexIsWrittenOnlyWhenAKeyChanges) {
  auto db = TestDatabase::Create();
  ASSERT_TRUE(db);
  Pool& pool = (*db)->pool();
  auto patient = (*db)->InsertPatient("Amina", "Benali");
  ASSERT_TRUE(patient) << patient.error().message;
  // Counts the patients found both ways: by the index and by the word's presence in search_key. A
  // stale index entry or a key not brought up to date therefore gives 0.
  auto found = [&](std::string_view word) {
    return Count(pool, fmt::format("SELECT COUNT(*) FROM patient_search s JOIN patients p "
                                   "ON p.id = s.rowid WHERE patient_search MATCH '\"{}\"' "
                                   "AND instr(p.search_key, '{}') > 0",
                                   word, word));
  };
  // patient_search_data is the table in which SQLite's full-text search stores its index blocks,
  // so a new row there reveals an index write.
  const std::string kIndexBlocks = "SELECT COUNT(*) FROM patient_search_data";
  // now_found must match one patient after the update. gone, where it is set, is a word that must
  // no longer match.
  struct Case {
    const char* set;
    bool index_written;
    const char* now_found;
    const char* gone;
  };
  // The cases build on one another, since all of them update the same patient. Changing "Benali"
  // to "BENALI" leaves the key alone because the key is in capitals already, while "0550 12 34 56"
  // enters it as "0550123456".
  for (const Case& c : {
           Case{"notes = 'seen', first_name = first_name, last_name = last_name", false,
                "BENALI", nullptr},
           Case{"last_name = 'BENALI'", false, "BENALI", nullptr},
           Case{"last_name = 'Benaissa'", true, "BENAISSA", "BENALI"},
           Case{"phone_number = '0550 12 34 56'", true, "0550123456", nullptr},
           Case{"national_id = 'N77'", true, "N77", nullptr},
       }) {
    // Within one transaction, as a synced page is written: each index write there leaves
    // blocks of its own.
    auto tx = pool.BeginImmediate();
    ASSERT_TRUE(tx);
    // Read through the pool, so on another connection than the transaction's: it sees the
    // committed state, as does the count after the commit.
    const std::int64_t before = Count(pool, kIndexBlocks);
    // The update runs three times. Where the key stays the same, each repeat is another chance for
    // a needless index write to show.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(models::Exec(*tx, fmt::format("UPDATE patients SET {} WHERE uuid = ?", c.set),
                               *patient));
    }
    // The commit must come before the checks below, because the pool's other connections cannot
    // see the update until then.
    ASSERT_TRUE(tx->Commit());
    // Only growth is compared; how many blocks one write adds is left to SQLite.
    EXPECT_EQ(Count(pool, kIndexBlocks) > before, c.index_written) << c.set;
    EXPECT_EQ(found(c.now_found), 1) << c.set;
    if (c.gone != nullptr) {
      EXPECT_EQ(found(c.gone), 0) << c.set;
    }
  }
  // Works the key out again from the columns of every patient; IS NOT also catches a key that is
  // NULL.
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM patients WHERE search_key IS NOT "
                        "nv_patient_search_key(first_name, last_name, national_id, phone_number)"),
            0);
}

TEST_F(SchemaTest, FixtureInsertsLinkUpAndForeignKeysAreEnforced) {
  auto db = TestDatabase::Create();
  ASSERT_TRUE(db);
  // The order follows the links: the practitioner refers to the employee, and the appointment to
  // both the patient and the practitioner.
  auto employee = (*db)->InsertEmployee("doc", "doctor");
  ASSERT_TRUE(employee) << employee.error().message;
  auto practitioner = (*db)->InsertPractitioner("Dr Doc", *employee);
  ASSERT_TRUE(practitioner) << practitioner.error().message;
  auto patient = (*db)->InsertPatient("Amina", "Benali");
  ASSERT_TRUE(patient) << patient.error().message;
  auto appointment = (*db)->InsertAppointment(*patient, *practitioner, "2026-01-05T09:00:00.000Z");
  ASSERT_TRUE(appointment) << appointment.error().message;
  auto name = models::QueryOne<std::optional<std::string>>(
      (*db)->pool(), "SELECT full_name FROM patients WHERE uuid = ?", *patient);
  ASSERT_TRUE(name);
  // The full name puts the last name first, although the fixture takes the first name first.
  EXPECT_EQ(*name, "Benali Amina");

  // The practitioner exists and the patient does not, so only the patient link can fail here.
  auto orphan = (*db)->InsertAppointment("no-such-patient", *practitioner);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind, ErrorKind::kConstraint);
  EXPECT_EQ(orphan.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
}

// A database of the oldest release: migrating it ends with the tables, columns and indexes
// of a fresh database, and the former invoices become payments.
TEST_F(SchemaTest, MigratingTheOldestShapeEndsAtTheFreshSchema) {
  auto fresh = TestDatabase::Create();
  ASSERT_TRUE(fresh);
  auto old = TestDatabase::Create(/*apply_schema=*/false);
  ASSERT_TRUE(old);
  ASSERT_TRUE((*old)->Exec(ReadTestFile("testdata/legacy_schema.sql")));
  // The rows cover the cases that the migrations must settle. The role "doctor" is missing, and
  // the only grant has no uuid. Two invoices share the appointment a1, each with one line item. Of
  // the three billing rows, b-old and b-new name an invoice and b-lost names nothing. The audit
  // rows point once at an invoice and once at a billing row.
  ASSERT_TRUE((*old)->Exec(R"sql(
      INSERT INTO roles (name) VALUES ('manager'), ('assistant'), ('admin');
      INSERT INTO role_nav_access (role_id, nav_key) VALUES (1, 'dashboard');
      INSERT INTO employees (uuid, employee_number, role_id, username, full_name, password_hash)
        VALUES ('e1', 19954, 3, 'admin', 'Admin', 'x');
      INSERT INTO practitioners (uuid, full_name) VALUES ('dr1', 'Dr One');
      INSERT INTO patients (uuid, first_name) VALUES ('p1', 'Amina');
      INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid) VALUES ('a1', 'p1', 'dr1');
      INSERT INTO services (uuid, slug, name, category) VALUES ('s1', 'visite', 'Visite', 'visite');
      INSERT INTO invoices (uuid, invoice_number, appointment_uuid, patient_uuid, practitioner_uuid,
                            total_amount, patient_share_amount, status)
        VALUES ('inv-old', 'N1', 'a1', 'p1', 'dr1', 1000, 1000, 'pending'),
               ('inv-new', 'N2', 'a1', 'p1', 'dr1', 2000, 2000, 'rejected');
      INSERT INTO invoice_line_items (uuid, invoice_uuid, label, category, unit_price, line_total)
        VALUES ('li-old', 'inv-old', 'Visite', 'visite', 1000, 1000),
               ('li-new', 'inv-new', 'Visite', 'visite', 2000, 2000);
      INSERT INTO billing (uuid, invoice_uuid, appointment_uuid, amount, payment_date)
        VALUES ('b-old', 'inv-old', 'a1', 500, '2024-01-02'),
               ('b-new', 'inv-new', NULL, 300, '2024-01-03'),
               ('b-lost', NULL, NULL, 50, '2024-01-04');
      INSERT INTO audit_logs (uuid, employee_uuid, operation_type, entity_type, entity_uuid)
        VALUES ('al1', 'e1', 'create', 'invoice', 'inv-new'),
               ('al2', 'e1', 'create', 'payment', 'b-old');
  )sql"));

  ASSERT_TRUE(sync::ApplyMigrations((*old)->pool(), schema::MigrationFiles()));
  ASSERT_TRUE(sync::ApplyDatabaseSchema((*old)->pool(), schema::TableFiles()));

  Shape want = ShapeOf((*fresh)->pool());
  Shape got = ShapeOf((*old)->pool());
  // Whole maps are compared, so a table or column left over from the old release fails the test
  // just like a missing one.
  EXPECT_EQ(got.columns, want.columns);
  // On an upgraded database the link of a practitioner to an account is kept unique by a
  // partial index instead of the column's UNIQUE constraint.
  std::set<std::string> want_indexes = want.indexes;
  // On a fresh database this uniqueness sits in an automatic index, which ShapeOf leaves out, so
  // the name is expected on the upgraded side only.
  want_indexes.insert("idx_practitioners_employee_uuid_unique");
  EXPECT_EQ(got.indexes, want_indexes);

  Pool& pool = (*old)->pool();
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM migrations"), 30);
  // A patient of the old release is found by the search like one saved today.
  auto key = models::QueryOne<std::string>(pool, "SELECT search_key FROM patients");
  ASSERT_TRUE(key) << key.error().message;
  // The patient p1 has only a first name: the key is that name in capitals, then two 0x1F
  // separators with nothing between or after them.
  EXPECT_EQ(*key, "AMINA\x1f\x1f");
  // ... and through the index, which the upgrade built from the patients already there.
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM patient_search WHERE patient_search MATCH 'MIN'"),
            1);
  // Its search triggers are today's.
  constexpr std::string_view kSearchTriggers =
      "SELECT name || substr(sql, instr(sql, ' AFTER ')) FROM sqlite_master "
      "WHERE type = 'trigger' AND name LIKE 'patients_search%' ORDER BY name";
  // The query joins each trigger's name to its text from " AFTER " on, so differences in wording
  // before that point do not count.
  auto got_triggers = models::QueryMany<std::string>(pool, kSearchTriggers);
  auto want_triggers = models::QueryMany<std::string>((*fresh)->pool(), kSearchTriggers);
  ASSERT_TRUE(got_triggers && want_triggers);
  // The fixed number keeps the comparison below from passing on two empty lists.
  EXPECT_EQ(want_triggers->size(), 4u);
  EXPECT_EQ(*got_triggers, *want_triggers);
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
  // The grant inserted above without a uuid must have been given one.
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM role_nav_access WHERE uuid IS NULL"), 0);
  // The old roles hold the ids 1 to 3, so the added role gets 4, the same as on a fresh database.
  EXPECT_EQ(Count(pool, "SELECT id FROM roles WHERE name = 'doctor'"), 4);

  // One payment, from the invoice with the higher id; both payment-log rows follow it.
  auto payment = models::QueryOne<std::string>(
      pool,
      "SELECT uuid || ' ' || payment_number || ' ' || status || ' ' || amount_paid || ' ' "
      "|| cancel_reason FROM payments");
  ASSERT_TRUE(payment) << payment.error().message;
  // The amount is 500 from b-old plus 300 from b-new; the 50 of b-lost is not in it. The status
  // "rejected" has become "cancelled", with the reason written by the migration.
  EXPECT_EQ(*payment, "inv-new N2 cancelled 800.0 Migrated: invoice rejected");
  auto moved = models::QueryMany<std::string>(
      pool, "SELECT uuid FROM payment_transactions WHERE payment_uuid = 'inv-new' ORDER BY uuid");
  ASSERT_TRUE(moved);
  // b-old belonged to the other invoice and now hangs on inv-new. b-lost, which named no invoice,
  // is not among the rows.
  EXPECT_THAT(*moved, ElementsAre("b-new", "b-old"));
  // Two line items went in, one per invoice, and one is left with the one payment.
  EXPECT_EQ(Count(pool, "SELECT COUNT(*) FROM payment_line_items"), 1);
  auto audits = models::QueryMany<std::string>(
      pool, "SELECT entity_type || ':' || entity_uuid FROM audit_logs ORDER BY uuid");
  ASSERT_TRUE(audits);
  // al1 pointed at the invoice inv-new and al2 at the billing row b-old. Both now point at the
  // payment that took their place.
  EXPECT_THAT(*audits, ElementsAre("payment:inv-new", "payment:inv-new"));
}

}  // namespace
}  // namespace norvessa::database
