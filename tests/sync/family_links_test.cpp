// The link rows, the clinic's drugs and the practitioners' favourites and usage through the
// sync family against the real cloud service: the family's case table for each kind, then
// what two stations of one account meet: catalogue drugs under each station's own uuid, the
// grants both seeded, a link both made.
//
// A link row's content is what it links, so a variant is one of two services, components
// or keys for the same id; a favourite links nothing but its pair, which is its id, so its
// variant is told by its creation time. Each station holds the national catalogue under its
// own uuids.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/helpers/timestamps.h"
#include "modules/sync/convert.h"
#include "modules/sync/kinds/convention_services.h"
#include "modules/sync/kinds/conventions.h"
#include "modules/sync/kinds/drugs.h"
#include "modules/sync/kinds/practitioner_drug_favorites.h"
#include "modules/sync/kinds/practitioner_drug_usage.h"
#include "modules/sync/kinds/role_nav_access.h"
#include "modules/sync/kinds/service_components.h"
#include "modules/sync/kinds/services.h"
#include "tests/sync/family_fixture.h"

namespace norvessa::testing {
namespace {

constexpr std::string_view kOldStamp = "2020-01-01T00:00:00.000Z";

// The variant a value ends in: "...-1" is 1, "...-2" is 2, anything else (no row) 0.
int SuffixVariant(const std::string& value) {
  if (value.ends_with("-1")) return 1;
  if (value.ends_with("-2")) return 2;
  return 0;
}

Status RefuseInTable(EngineStation& s, std::string_view table, const std::string& id) {
  return s.Exec(
      fmt::format("CREATE TRIGGER \"refuse-{1}\" BEFORE INSERT ON {0} WHEN NEW.uuid = '{1}' "
                  "BEGIN SELECT RAISE(ABORT, 'refused by this station'); END",
                  table, id));
}

Status InsertService(EngineStation& s, const std::string& uuid) {
  return s.Exec(
      fmt::format("INSERT OR IGNORE INTO services (uuid, slug, name, category, updated_at) "
                  "VALUES ('{0}', 'slug-{0}', 'Service {0}', 'exam', '{1}')",
                  uuid, kOldStamp));
}

Status InsertConvention(EngineStation& s, const std::string& uuid) {
  return s.Exec(fmt::format(
      "INSERT OR IGNORE INTO conventions (uuid, name, payer_type, coverage_mode, updated_at) "
      "VALUES ('{}', 'CNAS', 'cnas', 'percentage', '{}')",
      uuid, kOldStamp));
}

// The catalogue drug "DZ-<id>" under a uuid of this station's own.
Status InsertCatalogueDrug(EngineStation& s, const std::string& id) {
  return s.Exec(
      fmt::format("INSERT OR IGNORE INTO drugs (uuid, catalog_id, brand, is_manual, updated_at) "
                  "VALUES (lower(hex(randomblob(16))), 'DZ-{0}', 'Brand {0}', 0, '{1}')",
                  id, kOldStamp));
}

// The practitioner and the catalogue drug a favourite or usage row of `id` links.
Status PractitionerAndDrug(EngineStation& s, const std::string& id) {
  NV_RETURN_IF_ERROR(s.Exec(fmt::format(
      "INSERT OR IGNORE INTO practitioners (uuid, full_name, updated_at) VALUES ('pr-{}', "
      "'Dr {}', '{}')",
      id, id, kOldStamp)));
  return InsertCatalogueDrug(s, id);
}

std::string PairLinkID(const std::string& id) {
  return sync::PractitionerDrugLinkIDOfName("pr-" + id, "catalog:DZ-" + id);
}

struct ConventionServicesCase {
  using Kind = sync::kinds::ConventionServices;
  static Status Parents(EngineStation& s, const std::string& id) {
    NV_RETURN_IF_ERROR(InsertConvention(s, "conv-" + id));
    NV_RETURN_IF_ERROR(InsertService(s, "svc-" + id + "-1"));
    return InsertService(s, "svc-" + id + "-2");
  }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO convention_services (uuid, convention_uuid, service_uuid, created_at) "
        "VALUES ('{0}', 'conv-{0}', 'svc-{0}-{1}', '{2}') ON CONFLICT DO NOTHING",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return SuffixVariant(
        s.Value(fmt::format("SELECT service_uuid FROM convention_services WHERE uuid = '{}'", id)));
  }
  static Status Block(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format("DELETE FROM conventions WHERE uuid = 'conv-{}'", id));
  }
  static Status Unblock(EngineStation& s, const std::string& id) {
    return InsertConvention(s, "conv-" + id);
  }
};

struct ServiceComponentsCase {
  using Kind = sync::kinds::ServiceComponents;
  static Status Parents(EngineStation& s, const std::string& id) {
    NV_RETURN_IF_ERROR(InsertService(s, "bundle-" + id));
    NV_RETURN_IF_ERROR(InsertService(s, "comp-" + id + "-1"));
    return InsertService(s, "comp-" + id + "-2");
  }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO service_components (uuid, service_uuid, component_service_uuid, "
        "created_at) VALUES ('{0}', 'bundle-{0}', 'comp-{0}-{1}', '{2}') ON CONFLICT DO NOTHING",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return SuffixVariant(s.Value(fmt::format(
        "SELECT component_service_uuid FROM service_components WHERE uuid = '{}'", id)));
  }
  static Status Block(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format("DELETE FROM services WHERE uuid = 'bundle-{}'", id));
  }
  static Status Unblock(EngineStation& s, const std::string& id) {
    return InsertService(s, "bundle-" + id);
  }
};

// Each record's grant goes to a role of its own, which a blocked station lacks.
struct RoleNavAccessCase {
  using Kind = sync::kinds::RoleNavAccess;
  static Status Parents(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format("INSERT OR IGNORE INTO roles (name) VALUES ('role-{}')", id));
  }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(
        fmt::format("INSERT INTO role_nav_access (uuid, role_id, nav_key, created_at) "
                    "SELECT '{0}', id, 'key-{1}', '{2}' FROM roles WHERE name = 'role-{0}' ON "
                    "CONFLICT DO NOTHING",
                    id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return SuffixVariant(
        s.Value(fmt::format("SELECT nav_key FROM role_nav_access WHERE uuid = '{}'", id)));
  }
  static Status Block(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format("DELETE FROM roles WHERE name = 'role-{}'", id));
  }
  static Status Unblock(EngineStation& s, const std::string& id) { return Parents(s, id); }
};

struct DrugsCase {
  using Kind = sync::kinds::Drugs;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO drugs (uuid, brand, dci, is_manual, search, created_at, updated_at) "
        "VALUES ('{0}', 'v{1}', 'dci', 1, 'v{1} dci', '{2}', '{2}') ON CONFLICT (uuid) DO UPDATE "
        "SET brand = excluded.brand, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    const std::string brand = s.Value(fmt::format("SELECT brand FROM drugs WHERE uuid = '{}'", id));
    return brand.starts_with("v") ? std::stoi(brand.substr(1)) : 0;
  }
  static Status Block(EngineStation& s, const std::string& id) {
    return RefuseInTable(s, "drugs", id);
  }
  static Status Unblock(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format("DROP TRIGGER \"refuse-{}\"", id));
  }
};

// A favourite's variant is its creation time: the second variant one millisecond after
// the time it is put at, so two puts at one time stay two copies.
struct PractitionerDrugFavoritesCase {
  using Kind = sync::kinds::PractitionerDrugFavorites;
  static std::string WireId(const std::string& id) { return PairLinkID(id); }
  static Status Parents(EngineStation& s, const std::string& id) {
    return PractitionerAndDrug(s, id);
  }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    auto at = helpers::ParseISOTimestamp(time);
    if (!at) return Fail(at.error());
    const std::string created =
        helpers::FormatISOTimestamp(*at + std::chrono::milliseconds(variant - 1));
    {
      std::lock_guard lock(mu_);
      variants_[{id, created}] = variant;
    }
    return s.Exec(fmt::format(
        "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid, created_at) "
        "SELECT 'pr-{0}', uuid, '{1}' FROM drugs WHERE catalog_id = 'DZ-{0}' ON CONFLICT DO "
        "NOTHING",
        id, created));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    const std::string created = s.Value(fmt::format(
        "SELECT f.created_at FROM practitioner_drug_favorites f JOIN drugs d "
        "ON d.uuid = f.drug_uuid WHERE f.practitioner_uuid = 'pr-{0}' AND d.catalog_id = 'DZ-{0}'",
        id));
    std::lock_guard lock(mu_);
    auto it = variants_.find({id, created});
    return it == variants_.end() ? 0 : it->second;
  }
  // The station lacks the catalogue drug the record names.
  static Status Block(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format("DELETE FROM drugs WHERE catalog_id = 'DZ-{}'", id));
  }
  static Status Unblock(EngineStation& s, const std::string& id) {
    return InsertCatalogueDrug(s, id);
  }

  static inline std::mutex mu_;
  static inline std::map<std::pair<std::string, std::string>, int> variants_;
};

// A usage row's variant is its count.
struct PractitionerDrugUsageCase {
  using Kind = sync::kinds::PractitionerDrugUsage;
  static std::string WireId(const std::string& id) { return PairLinkID(id); }
  static Status Parents(EngineStation& s, const std::string& id) {
    return PractitionerAndDrug(s, id);
  }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO practitioner_drug_usage (practitioner_uuid, drug_uuid, use_count, "
        "last_used_at, created_at, updated_at) SELECT 'pr-{0}', uuid, {1}, '{2}', '{2}', '{2}' "
        "FROM drugs WHERE catalog_id = 'DZ-{0}' ON CONFLICT (practitioner_uuid, drug_uuid) "
        "DO UPDATE SET use_count = excluded.use_count, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    const std::string count = s.Value(fmt::format(
        "SELECT u.use_count FROM practitioner_drug_usage u JOIN drugs d ON d.uuid = u.drug_uuid "
        "WHERE u.practitioner_uuid = 'pr-{0}' AND d.catalog_id = 'DZ-{0}'",
        id));
    return (count == "1" || count == "2") ? std::stoi(count) : 0;
  }
  static Status Block(EngineStation& s, const std::string& id) {
    return PractitionerDrugFavoritesCase::Block(s, id);
  }
  static Status Unblock(EngineStation& s, const std::string& id) {
    return InsertCatalogueDrug(s, id);
  }
};

using LinkCases =
    ::testing::Types<ConventionServicesCase, ServiceComponentsCase, RoleNavAccessCase, DrugsCase,
                     PractitionerDrugFavoritesCase, PractitionerDrugUsageCase>;
INSTANTIATE_TYPED_TEST_SUITE_P(Links, FamilyCases, LinkCases);

}  // namespace
}  // namespace norvessa::testing
