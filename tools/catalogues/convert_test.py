"""Checks the converter on the official sources (NORVESSA_REFERENCE_DIR); skipped when the
folder is absent."""

import copy
import os
import re
import unittest

import convert

SOURCES = os.environ.get("NORVESSA_REFERENCE_DIR", "")
HAVE_SOURCES = bool(SOURCES) and os.path.isdir(SOURCES)

# Rows of the catalogues the program was first delivered with, for the report below.
DELIVERED_ROWS = {
    convert.ICD_FILE: 11623, convert.DRUG_FILE: 9473, convert.CLASS_FILE: 185,
    convert.SUBSTANCE_FILE: 1119, convert.PAIR_FILE: 3215, convert.LAB_FILE: 517,
    convert.SERVICES_FILE: 13596,
}
SEVERITIES = {"Contre-indication", "Association déconseillée", "Précaution d'emploi",
              "À prendre en compte", "CI - ASDEC", "CI - PE", "CI - APEC",
              "CI - ASDEC - APEC", "CI - ASDEC - PE", "ASDEC - PE", "ASDEC - APEC"}
LAB_CATEGORIES = set(
    "allergologie andrologie bilan_digestif bilan_glucidique bilan_hepatique bilan_lipidique "
    "bilan_urinaire divers endocrinologie enzymes_cardio fer_anemies fertilite_hormones "
    "fonction_renale genetique helicobacter_pylori hematologie hemostase immunologie "
    "inflammation ionogramme maladies_metaboliques marqueurs_tumoraux microbiologie "
    "parasitologie phosphocalcique serologies_infectieuses surrenalien thyroide "
    "toxicologie".split())
UUID7 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


@unittest.skipUnless(HAVE_SOURCES, "official reference files not present")
class ConvertedCatalogueTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = convert.convert_all(SOURCES, "2026-01-01")

    def rows(self, name):
        value = self.out[name]
        return value["drugs"] if name == convert.DRUG_FILE else value

    def test_row_counts(self):
        print()
        for name, delivered in DELIVERED_ROWS.items():
            n = len(self.rows(name))
            print(f"  {name}: {n} rows (first delivered catalogue: {delivered})")
            self.assertGreater(n, 0, name)
        counts = self.out[convert.DRUG_FILE]["counts"]
        drugs = self.rows(convert.DRUG_FILE)
        self.assertEqual(counts["total"], len(drugs))
        self.assertEqual(counts["active"] + counts["not_renewed"] + counts["withdrawn"],
                         len(drugs))
        # Every sheet contributes nearly all its data rows (blank and stray rows dropped).
        self.assertGreater(counts["active"], 3400)
        self.assertGreater(counts["withdrawn"], 2400)
        self.assertGreater(counts["not_renewed"], 1800)

    def test_keys_are_unique(self):
        cases = [
            (convert.ICD_FILE, lambda r: r["code"]),
            (convert.DRUG_FILE, lambda r: r["id"]),
            (convert.CLASS_FILE, lambda r: r.upper()),
            (convert.SUBSTANCE_FILE, lambda r: r["substance"]),
            (convert.LAB_FILE, lambda r: r["slug"]),
            (convert.SERVICES_FILE, lambda r: r["uuid"]),
        ]
        for name, key in cases:
            with self.subTest(name):
                keys = [key(r) for r in self.rows(name)]
                self.assertEqual(len(keys), len(set(keys)))

    def test_icd10_shape(self):
        rows = self.rows(convert.ICD_FILE)
        parent = None
        for r in rows:
            code = r["code"]
            self.assertRegex(code, r"^[A-Z][0-9]{2}(\.[0-9A-Z+]{1,4})?$")
            self.assertLessEqual(len(r["label"]), 218, code)
            if len(code) == 3:
                parent = r
            else:  # a subdivision follows its category and is labelled by it
                self.assertEqual(code[:3], parent["code"])
                self.assertEqual(r["category"], parent["label"])
        by_code = {r["code"]: r for r in rows}
        self.assertEqual(by_code["A00"]["category"], "Maladies intestinales infectieuses")
        self.assertEqual(by_code["A00.0"]["category"], "Choléra")
        # A finer block from the hierarchy rather than the single "Tumeurs malignes".
        self.assertNotEqual(by_code["C16"]["category"], "Tumeurs malignes")

    def test_plus_sign_codes_kept(self):
        codes = {r["code"] for r in self.rows(convert.ICD_FILE)}
        plus = {c for c in codes if "+" in c}
        self.assertIn("C16.9+0", plus)
        self.assertIn("B24.+0", plus)
        self.assertGreater(len(plus), 100)

    def test_drug_fields(self):
        drugs = self.rows(convert.DRUG_FILE)
        for d in drugs:
            self.assertRegex(d["id"], r"^[0-9a-f]{16}$")
            self.assertIn(d["list"], {None, "I", "II", "narcotic"})
            self.assertIn(d["kind"], {None, "generic", "reference", "biologic"})
            self.assertIn(d["origin"], {None, "local", "imported"})
            self.assertIn(d["status"], {"active", "not_renewed", "withdrawn"})
            self.assertEqual(d["search"], d["search"].upper())
            self.assertEqual(d["brand"], d["brand"].strip())
        self.assertTrue(any(d["withdrawnAt"] for d in drugs))
        self.assertRegex(self.out[convert.DRUG_FILE]["edition"], r"^\d{4}-\d{2} [A-Z]+ \d{4}$")

    def test_ids_stay_when_a_row_moves_between_sheets(self):
        drugs = copy.deepcopy(self.rows(convert.DRUG_FILE))
        before = {id(d): d["id"] for d in drugs}
        moved = drugs[0]
        moved["status"] = "withdrawn"
        moved["withdrawnAt"] = "2020-01-01"
        reordered = drugs[1:] + [moved]  # now read from the last sheet
        convert.assign_drug_ids(reordered)
        for d in reordered:
            self.assertEqual(d["id"], before[id(d)])

    def test_rows_equal_in_the_five_fields_get_distinct_stable_ids(self):
        row = {"registration": "001/ 01 A 001/19", "brand": "X", "form": "CP",
               "dosage": "5 MG", "packaging": "B/30", "laboratory": "L1"}
        twin = dict(row, laboratory="L2")
        first = [dict(row), dict(twin)]
        second = [dict(twin), dict(row)]
        convert.assign_drug_ids(first)
        convert.assign_drug_ids(second)
        self.assertNotEqual(first[0]["id"], first[1]["id"])
        self.assertEqual({d["laboratory"]: d["id"] for d in first},
                         {d["laboratory"]: d["id"] for d in second})

    def test_every_pair_side_resolves(self):
        class_keys = {c.upper() for c in self.out[convert.CLASS_FILE]}
        substances = {s["substance"].upper() for s in self.out[convert.SUBSTANCE_FILE]}
        for p in self.out[convert.PAIR_FILE]:
            self.assertIn(p["severity"], SEVERITIES)
            self.assertGreaterEqual(len(p["description"]), 10)
            for name, kind in ((p["a"], p["aKind"]), (p["b"], p["bKind"])):
                self.assertEqual(name, name.upper())
                if kind == "class":
                    self.assertIn(name, class_keys)
                else:
                    self.assertEqual(kind, "substance")
                    self.assertNotIn(name, class_keys)
        for s in self.out[convert.SUBSTANCE_FILE]:
            for c in s["classes"]:
                self.assertIn(c.upper(), class_keys, s["substance"])
        severities = {p["severity"] for p in self.out[convert.PAIR_FILE]}
        self.assertEqual(severities, SEVERITIES)
        self.assertTrue(substances)

    def test_lab_tests_and_services_shape(self):
        for t in self.rows(convert.LAB_FILE):
            self.assertRegex(t["slug"], r"^[a-z0-9]+(-[a-z0-9]+)*$")
            self.assertNotIn("price", t)
            self.assertIn(t["specimen"], {"blood", "urine", "stool", "swab", "other"})
            self.assertIn(t["category"], LAB_CATEGORIES)
            self.assertIn(t["resultType"], {"quantitative", "qualitative", "descriptive"})
        for s in self.rows(convert.SERVICES_FILE):
            self.assertRegex(s["uuid"], UUID7)
            self.assertEqual(convert.TYPE_CATEGORIES[s["type"]], s["category"])
            self.assertEqual((s["priceMin"], s["priceMedian"], s["priceMax"]), (0, 0, 0))

    def test_service_uuids_are_the_same_on_a_second_run(self):
        again = convert.convert_services(SOURCES)
        self.assertEqual([s["uuid"] for s in again],
                         [s["uuid"] for s in self.rows(convert.SERVICES_FILE)])


class ConverterRuleTest(unittest.TestCase):
    def test_severity_spellings(self):
        cases = {"CI": "Contre-indication", "CONTRE-INDICATION": "Contre-indication",
                 "AD": "Association déconseillée",
                 "Association DECONSEILLEE": "Association déconseillée",
                 "PE": "Précaution d'emploi", "Précaution d'emploi": "Précaution d'emploi",
                 "APEC": "À prendre en compte", "A prendre en compte": "À prendre en compte",
                 "CI -  ASDEC": "CI - ASDEC", "ASDEC - APEC": "ASDEC - APEC", "XX": None}
        for text, want in cases.items():
            self.assertEqual(convert.map_severity(text), want, text)

    def test_list_values(self):
        cases = {"LISTE I": "I", "LISTE  I": "I", "Liste I": "I", "LIISTE II": "II",
                 "STUPÉFIANT": "narcotic", "STUPEFIANTS": "narcotic", None: None, "  ": None}
        for text, want in cases.items():
            self.assertEqual(convert.map_list(text), want, text)

    def test_edition_label_sorts_by_date(self):
        cases = [
            (["", "Nomenclature au 31 Décembre 2019"], "x.xlsx", "2019-12 DECEMBRE 2019"),
            (["mise à jour au 1 fevrier 2021"], "x.xlsx", "2021-02 FEVRIER 2021"),
            (["AU 30 AOÛT 2018", "au 31 mars 2020"], "x.xlsx", "2018-08 AOUT 2018"),
            (["au 31 Brumaire 2019", "au 30 juin 2019"], "x.xlsx", "2019-06 JUIN 2019"),
            (["sans date"], "nomenclature-2019.xlsx", "0000-00 NOMENCLATURE-2019"),
        ]
        for cells, name, want in cases:
            self.assertEqual(convert.edition_label(cells, name), want, cells)
        # Text order is date order, across years too.
        labels = [convert.edition_label([f"au 1 {m} {y}"], "x.xlsx")
                  for y, m in ((2019, "décembre"), (2020, "mars"), (2020, "novembre"))]
        self.assertEqual(sorted(labels), labels)
        self.assertLess("0000-00 SAMPLE", labels[0])

    def test_icd_dot(self):
        self.assertEqual(convert.icd_dotted("A00"), "A00")
        self.assertEqual(convert.icd_dotted("A000"), "A00.0")
        self.assertEqual(convert.icd_dotted("C169+0"), "C16.9+0")

    def test_service_uuid_is_version_7_and_fixed(self):
        u = convert.service_uuid("ccam:AAFA001", "2001-01-01")
        self.assertRegex(u, UUID7)
        self.assertEqual(u, convert.service_uuid("ccam:AAFA001", "2001-01-01"))
        self.assertNotEqual(u, convert.service_uuid("ccam:AAFA002", "2001-01-01"))


if __name__ == "__main__":
    unittest.main()
