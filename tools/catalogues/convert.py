#!/usr/bin/env python3
"""Turns the official reference files a clinic supplies into the seven catalogue files the
program embeds. Usage:

    convert.py --sources DIR --out DIR

DIR holds the folders described in the README (cim10-atih-refpmsi/, cim10-hiera/,
dz-nomenclature-2019/, ansm-thesaurus-2023/, ansm-thesaurus-2019/, nabm-snds/,
ccam-refpmsi/). The output is deterministic: the same sources give the same bytes.
"""

import argparse
import csv
import datetime
import gzip
import hashlib
import json
import os
import re
import sys
import unicodedata

ICD_FILE = "conditions_icd10_fr.json"
DRUG_FILE = "drugs.json"
CLASS_FILE = "drug_interaction_classes.json"
SUBSTANCE_FILE = "drug_interaction_substance_classes.json"
PAIR_FILE = "drug_interaction_pairs.json"
LAB_FILE = "lab_tests_extended.json"
SERVICES_FILE = "services_extended.json"


def read_json_gz(path):
    with gzip.open(path, "rt", encoding="utf-8") as f:
        return json.load(f)


def strip_accents(text):
    return "".join(c for c in unicodedata.normalize("NFD", text)
                   if unicodedata.category(c) != "Mn")


def clean(value):
    """A cell's text with runs of spaces collapsed; None when blank."""
    if value is None:
        return None
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    text = re.sub(r"\s+", " ", str(value)).strip()
    return text or None


# ---------------------------------------------------------------- ICD-10 (CIM-10 FR)

# Selection: the active codes of the latest PMSI year; every three-character category;
# subdivisions only outside chapter XX, whose ATIH subdivisions (place of occurrence,
# activity) are about 26,900 coding extensions a consultation never picks. This keeps the
# longest label at 218 characters; the plus-sign ATIH extensions of the other chapters stay.
ICD_EXTENSION_CHAPTER = "20"


def icd_dotted(code):
    return code if len(code) <= 3 else code[:3] + "." + code[3:]


def load_hierarchy(path):
    """Finer blocks: (start code, label), the most specific group last for a shared start."""
    groups = {}
    with open(path, encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f, delimiter=";"):
            start = (row.get("code_deb") or "").strip()
            label = clean(row.get("lib"))
            if start and label:
                groups[start] = label  # a later row with the same start is more specific
    return sorted(groups.items())


def convert_icd10(sources):
    base = os.path.join(sources, "cim10-atih-refpmsi")
    rows = read_json_gz(os.path.join(base, "cim.json.gz"))
    year = max(str(r["annee_pmsi"]) for r in rows)
    rows = [r for r in rows if str(r["annee_pmsi"]) == year]
    blocks = {g["cim_groupe"]: clean(g["cim_groupe_libelle"])
              for g in read_json_gz(os.path.join(base, "cim_groupe.json.gz"))}
    hierarchy = load_hierarchy(os.path.join(sources, "cim10-hiera", "cim10_hierarchies.csv"))
    starts = [s for s, _ in hierarchy]

    def block_label(code, block):
        block_start = block.split("-")[0]
        label = blocks.get(block)
        # The finer group: the last one starting at or before the code, when it lies
        # inside the ATIH block (the hierarchy is a later edition and may lack a block).
        lo, hi = 0, len(starts)
        while lo < hi:
            mid = (lo + hi) // 2
            if starts[mid] <= code:
                lo = mid + 1
            else:
                hi = mid
        if lo > 0 and starts[lo - 1] >= block_start:
            return hierarchy[lo - 1][1]
        return label

    selected = [r for r in rows if str(r["cim_code_actif"]) == "1" and
                (len(r["cim_code"]) == 3 or str(r["cim_chapitre"]) != ICD_EXTENSION_CHAPTER)]
    labels = {r["cim_code"]: clean(r["cim_libelle"]) for r in selected}
    out = []
    for r in sorted(selected, key=lambda r: (r["cim_categorie"], r["cim_code"])):
        code = r["cim_code"]
        if len(code) == 3:
            category = block_label(code, r["cim_groupe"])
        else:
            category = labels.get(r["cim_categorie"])
            if category is None:  # a subdivision of an inactive category: not listed
                continue
        out.append({"code": icd_dotted(code), "label": labels[code], "category": category})
    return out


# ---------------------------------------------------------------- drug nomenclature

DRUG_SHEETS = [  # (title prefix, status)
    ("nomenclature", "active"),
    ("retraits", "withdrawn"),
    ("les mdts non renouvel", "not_renewed"),
]

LIST_VALUES = {"LISTE I": "I", "LISTE II": "II", "LIISTE II": "II", "LISTE 1": "I",
               "LISTE 2": "II"}
# TYPE: "Gé" generic, "Ré" reference (accents and case vary).
KIND_VALUES = {"GE": "generic", "G": "generic", "RE": "reference", "R": "reference",
               "BIO": "biologic", "B": "biologic"}
# STATUT: F manufactured locally, I imported. This edition also has "C" and "C Iaire"
# (conditioned locally from imported bulk) and "Fprémix" (local pre-mix): all are made or
# finished in Algeria, so they count as local.
ORIGIN_VALUES = {"F": "local", "I": "imported", "C": "local", "C IAIRE": "local",
                 "FPREMIX": "local"}


def fold_key(value):
    return strip_accents(value or "").upper().replace(" ", "")


def map_list(value):
    text = clean(value)
    if text is None:
        return None
    key = re.sub(r"\s+", " ", strip_accents(text).upper())
    if key.startswith("STUP"):
        return "narcotic"
    return LIST_VALUES.get(key)


def map_date(value):
    if isinstance(value, datetime.datetime):
        return value.date().isoformat()
    if isinstance(value, datetime.date):
        return value.isoformat()
    text = clean(value)
    if text is None:
        return None
    m = re.fullmatch(r"(\d{1,2})/(\d{1,2})/(\d{4})", text)
    if m:
        return f"{m.group(3)}-{int(m.group(2)):02d}-{int(m.group(1)):02d}"
    return None


FRENCH_MONTHS = {"JANVIER": 1, "FEVRIER": 2, "MARS": 3, "AVRIL": 4, "MAI": 5, "JUIN": 6,
                 "JUILLET": 7, "AOUT": 8, "SEPTEMBRE": 9, "OCTOBRE": 10, "NOVEMBRE": 11,
                 "DECEMBRE": 12}


def edition_label(cells, file_name):
    """The edition as the program compares editions, as text: the year and month first, so
    the greatest label is the latest edition ("2019-12 DECEMBRE 2019"). The first "au <day>
    <month> <year>" of the heading cells gives the date; without one, "0000-00" and the
    file's name."""
    for text in cells:
        m = re.search(r"\bau\s+\d{1,2}\s+([^\W\d_]+)\s+(\d{4})", text, re.I)
        if not m:
            continue
        month = strip_accents(m.group(1)).upper()
        if month in FRENCH_MONTHS:
            return f"{m.group(2)}-{FRENCH_MONTHS[month]:02d} {month} {m.group(2)}"
    return "0000-00 " + os.path.splitext(file_name)[0].upper()


def drug_identity(row):
    """The five fields that fix a drug's id, normalised so that spacing, case and accents of
    a re-typed edition do not change it."""
    parts = [row.get(k) or "" for k in ("registration", "brand", "form", "dosage", "packaging")]
    return "\x1f".join(re.sub(r"\s+", " ", strip_accents(p).upper()).strip() for p in parts)


def drug_id(identity, rank=0):
    """16 hex digits of SHA-256 over the identity. Rows equal in the five fields are told
    apart by their rank among those rows, ordered by their remaining fields (not by their
    sheet or position), so a row that moves between sheets keeps its id."""
    text = identity if rank == 0 else f"{identity}\x1f#{rank}"
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:16]


def assign_drug_ids(drugs):
    groups = {}
    for d in drugs:
        groups.setdefault(drug_identity(d), []).append(d)
    for identity, members in groups.items():
        members.sort(key=lambda d: json.dumps(
            [d.get(k) for k in ("code", "dci", "list", "laboratory", "country", "kind",
                                "origin", "registeredAt")], ensure_ascii=False))
        for rank, d in enumerate(members):
            d["id"] = drug_id(identity, rank)


def read_sheet(ws, status):
    rows = ws.iter_rows(values_only=True)
    header = None
    for row in rows:
        if row and any(isinstance(c, str) and c.strip().upper().startswith("N°ENREG")
                       for c in row):
            header = [clean(c) or "" for c in row]
            break
    if header is None:
        raise ValueError(f"sheet {ws.title!r}: no header row")

    def col(name_start):
        for i, h in enumerate(header):
            if strip_accents(h).upper().startswith(name_start):
                return i
        return None

    idx = {
        "registration": col("N°ENREG"), "code": col("CODE"),
        "dci": col("DENOMINATION"), "brand": col("NOM DE MARQUE"), "form": col("FORME"),
        "dosage": col("DOSAGE"), "packaging": col("COND"), "list": col("LISTE"),
        "p1": col("P1"), "p2": col("P2"), "laboratory": col("LABORATOIRE"),
        "country": col("PAYS"), "initial": col("DATE D'ENREGISTREMENT INITIAL"),
        "type": col("TYPE"), "origin": col("STATUT"), "withdrawn": col("DATE DE RETRAIT"),
        "reason": col("MOTIF"), "obs": col("OBS"),
    }

    def cell(row, key):
        i = idx[key]
        return row[i] if i is not None and i < len(row) else None

    out = []
    for row in rows:
        brand = clean(cell(row, "brand"))
        registration = clean(cell(row, "registration"))
        if brand is None:
            continue  # blank, stray or footer rows (a row without registration is kept)
        flags = {clean(cell(row, "p1")), clean(cell(row, "p2"))}
        flags = {strip_accents(f).upper() for f in flags if f}
        reason = clean(cell(row, "reason"))
        if status == "not_renewed" and reason is None:
            reason = clean(cell(row, "obs"))
        dci = clean(cell(row, "dci"))
        form = clean(cell(row, "form"))
        dosage = clean(cell(row, "dosage"))
        country = clean(cell(row, "country"))
        kind_key = fold_key(clean(cell(row, "type")))
        origin_key = fold_key(clean(cell(row, "origin")))
        drug = {
            "id": "",
            "registration": registration,
            "code": clean(cell(row, "code")),
            "dci": dci.upper() if dci else None,
            "brand": brand,
            "form": form,
            "dosage": dosage,
            "packaging": clean(cell(row, "packaging")),
            "list": map_list(cell(row, "list")),
            "hospital": "HOP" in flags,
            "retail": "OFF" in flags,
            "kind": KIND_VALUES.get(kind_key),
            "origin": ORIGIN_VALUES.get(origin_key.replace(" ", "")
                                        if origin_key not in ORIGIN_VALUES else origin_key),
            "laboratory": clean(cell(row, "laboratory")),
            "country": country.upper() if country else None,
            "status": status,
            "registeredAt": map_date(cell(row, "initial")),
            "expiresAt": None,  # the nomenclature gives no expiry date
            "withdrawnAt": map_date(cell(row, "withdrawn")) if status == "withdrawn" else None,
            "withdrawalReason": reason.upper() if reason else None,
            "search": " ".join(strip_accents(p).upper() for p in (brand, dci, form, dosage) if p),
        }
        out.append(drug)
    return out


def convert_drugs(sources, generated_at):
    import openpyxl  # Debian python3-openpyxl

    folder = os.path.join(sources, "dz-nomenclature-2019")
    name = sorted(f for f in os.listdir(folder) if f.endswith(".xlsx"))[0]
    wb = openpyxl.load_workbook(os.path.join(folder, name), read_only=True, data_only=True)
    drugs = []
    for prefix, status in DRUG_SHEETS:
        sheet = next(ws for ws in wb.worksheets
                     if strip_accents(ws.title).lower().startswith(strip_accents(prefix)))
        drugs.extend(read_sheet(sheet, status))
    assign_drug_ids(drugs)
    heading = [str(c or "") for row in wb.worksheets[0].iter_rows(max_row=9, values_only=True)
               for c in row]
    edition = edition_label(heading, name)
    wb.close()
    counts = {
        "total": len(drugs),
        "active": sum(d["status"] == "active" for d in drugs),
        "not_renewed": sum(d["status"] == "not_renewed" for d in drugs),
        "withdrawn": sum(d["status"] == "withdrawn" for d in drugs),
        "retail": sum(d["retail"] for d in drugs),
        "narcotics": sum(d["list"] == "narcotic" for d in drugs),
    }
    return {"source": name, "edition": edition, "generatedAt": generated_at,
            "counts": counts, "drugs": drugs}


# ---------------------------------------------------------------- interaction thesaurus

SEVERITY_LEVELS = {  # the thesaurus's spellings -> the catalogue's words
    "CI": "Contre-indication", "CONTRE-INDICATION": "Contre-indication",
    "AD": "Association déconseillée", "ASSOCIATION DECONSEILLEE": "Association déconseillée",
    "PE": "Précaution d'emploi", "PRECAUTION D'EMPLOI": "Précaution d'emploi",
    "APEC": "À prendre en compte", "A PRENDRE EN COMPTE": "À prendre en compte",
}
SEVERITY_COMBINATIONS = ["CI - ASDEC - APEC", "CI - ASDEC - PE", "CI - ASDEC", "CI - PE",
                         "CI - APEC", "ASDEC - PE", "ASDEC - APEC"]
NO_CLASS = "Interactions en propre seulement"


def map_severity(text):
    t = re.sub(r"\s+", " ", text.strip())
    if t in SEVERITY_COMBINATIONS:
        return t
    return SEVERITY_LEVELS.get(strip_accents(t).upper())


def upper_name(name):
    """The interaction checks key classes by the upper-cased name (accents kept)."""
    return name.upper()


def parse_layout(path):
    """From the thesaurus text: class headers with members, "Voir aussi" memberships, and the
    entries whose level is a combination (the ready pairs file lacks them)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    header = None
    class_headers = []
    see_also = {}
    combos = []
    i = 0
    combo_re = re.compile(r"(CI - ASDEC - APEC|CI - ASDEC - PE|CI - ASDEC|CI - PE|CI - APEC|"
                          r"ASDEC - PE|ASDEC - APEC)\s*$")
    while i < len(lines):
        line = lines[i]
        if line and not line[0].isspace() and not line.startswith(("+", "-", "■")) \
                and line.strip() == line.strip().upper() and re.search(r"[A-Z]", line):
            header = re.sub(r"\s+", " ", line.strip())
            nxt = lines[i + 1].strip() if i + 1 < len(lines) else ""
            if nxt.startswith("("):
                class_headers.append(header)
        elif line.startswith(" Voir aussi :") and header:
            text = line.split(":", 1)[1].rstrip()
            # The list wraps onto following lines until a blank one; a line ending in "-"
            # right after a letter cut a hyphenated name, one ending in " -" a separator.
            while i + 1 < len(lines) and lines[i + 1].strip() and \
                    not lines[i + 1].startswith("+ "):
                i += 1
                more = lines[i].strip()
                text = text + more if text.endswith("-") and not text.endswith(" -") \
                    else text + " " + more
            names = [n.strip() for n in re.split(r"\s+-\s+", text) if n.strip(" -")]
            see_also.setdefault(header, []).extend(names)
        elif line.startswith("+ ") and header:
            other = re.sub(r"\s+", " ", line[2:].strip())
            j = i + 1
            while j < len(lines) and not lines[j].strip():
                j += 1
            first = lines[j] if j < len(lines) else ""
            m = combo_re.search(first)
            if m:
                cut = m.start()
                left, right = [], []
                k = j
                while k < len(lines) and lines[k].strip() and not lines[k].startswith("+ "):
                    text = lines[k]
                    left.append(text[:cut].strip())
                    if k > j:
                        right.append(text[cut - 2:].strip())
                    k += 1
                desc = " ".join(p for p in left if p)
                conduct = " ".join(p for p in right if p)
                combos.append((header, other, m.group(1),
                               re.sub(r"\s+", " ", (desc + " " + conduct).strip())))
        i += 1
    return class_headers, see_also, combos


def convert_interactions(sources):
    t2019 = os.path.join(sources, "ansm-thesaurus-2019", "index_substances092019.csv")
    t2023 = os.path.join(sources, "ansm-thesaurus-2023")
    layout = next(os.path.join(t2023, f) for f in sorted(os.listdir(t2023))
                  if f.endswith(".layout.txt"))

    substances = {}  # name -> classes, in first-seen order
    classes = []
    seen_classes = set()

    def add_class(name):
        key = upper_name(name)
        if key not in seen_classes:
            seen_classes.add(key)
            classes.append(name)

    with open(t2019, encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            name = clean(row["molecule"])
            family = clean(row["famille"])
            if not name:
                continue
            entry = substances.setdefault(name, [])
            if family and family != NO_CLASS and family not in entry:
                entry.append(family)
                add_class(family)

    class_headers, see_also, combos = parse_layout(layout)
    for name in class_headers:
        add_class(name.lower())
    for header, names in see_also.items():
        entry = substances.setdefault(header.lower(), [])
        for n in names:
            if n not in entry:
                entry.append(n)
            add_class(n)

    class_keys = {upper_name(c) for c in classes}

    def side(name):
        return "class" if upper_name(name) in class_keys else "substance"

    pairs = []
    with open(os.path.join(t2023, "thesaurus_ansm.csv"), encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f):
            severity = map_severity(row["niveau"])
            if severity is None:
                continue
            a, b = clean(row["substance"]), clean(row["interactant"])
            desc = " ".join(p for p in (clean(row["description"]), clean(row["conduite"])) if p)
            pairs.append((a, b, severity, desc))
    for a, b, severity, desc in combos:
        pairs.append((a, b, severity, desc))

    out_pairs = []
    seen = set()
    for a, b, severity, desc in pairs:
        if not a or not b or not desc:
            continue
        key = (upper_name(a), upper_name(b), severity)
        if key in seen:
            continue
        seen.add(key)
        out_pairs.append({"a": upper_name(a), "aKind": side(a), "b": upper_name(b),
                          "bKind": side(b), "severity": severity, "description": desc})
    # A thesaurus heading with interactions of its own but in neither index is a substance
    # of no class.
    known = {upper_name(s) for s in substances}
    for p in out_pairs:
        if p["aKind"] == "substance" and p["a"] not in known:
            known.add(p["a"])
            substances[p["a"].lower()] = []
    substance_rows = [{"substance": s, "classes": c} for s, c in substances.items()]
    return classes, substance_rows, out_pairs


# ---------------------------------------------------------------- laboratory tests

# NABM chapters (BIO_ARB_CHA) to the catalogue's category codes, refined by words of the
# label below; what neither places is "divers".
LAB_CHAPTERS = {"2": "genetique", "3": "fertilite_hormones", "4": "andrologie",
                "5": "hematologie", "6": "microbiologie", "7": "serologies_infectieuses",
                "8": "microbiologie", "10": "endocrinologie", "12": "immunologie",
                "13": "bilan_digestif", "14": "toxicologie", "16": "serologies_infectieuses",
                "17": "genetique", "19": "serologies_infectieuses"}
LAB_WORDS = [
    ("QUICK", "hemostase"), ("PROTHROMBINE", "hemostase"), ("FIBRINOGENE", "hemostase"),
    ("CEPHALINE", "hemostase"), ("PARASIT", "parasitologie"), ("PALUDISME", "parasitologie"),
    ("GLUC", "bilan_glucidique"), ("GLYC", "bilan_glucidique"), ("CHOLEST", "bilan_lipidique"),
    ("TRIGLYC", "bilan_lipidique"), ("LIPID", "bilan_lipidique"), ("CREATININ", "fonction_renale"),
    ("UREE", "fonction_renale"), ("THYR", "thyroide"), ("TSH", "thyroide"),
    ("FERRITIN", "fer_anemies"), ("FER ", "fer_anemies"), ("CALCIUM", "phosphocalcique"),
    ("PHOSPH", "phosphocalcique"), ("SODIUM", "ionogramme"), ("POTASSIUM", "ionogramme"),
    ("IONOGRAMME", "ionogramme"), ("CORTISOL", "surrenalien"), ("TROPONIN", "enzymes_cardio"),
    ("CRP", "inflammation"), ("PROTEINE C REACTIVE", "inflammation"),
    ("HELICOBACTER", "helicobacter_pylori"), ("SPERM", "andrologie"), ("URINE", "bilan_urinaire"),
    ("SELLES", "bilan_digestif"), ("TRANSAMINASE", "bilan_hepatique"),
]


def slugify(text):
    words = re.findall(r"[a-z0-9]+", strip_accents(text).lower())
    return "-".join(words)


def convert_lab_tests(sources):
    path = os.path.join(sources, "nabm-snds", "IR_BIO_R.csv")
    out = []
    seen = set()
    with open(path, encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f, delimiter=";"):
            if clean(row.get("BIO_SUP_DAT")):
                continue  # act no longer in the nomenclature
            name = clean(row["BIO_INF_LIB"])
            if not name:
                continue
            upper = name.upper()
            category = LAB_CHAPTERS.get((row.get("BIO_ARB_CHA") or "").strip(), "divers")
            for word, cat in LAB_WORDS:
                if word in upper:
                    category = cat
                    break
            if "URIN" in upper:
                specimen = "urine"
            elif "SELLES" in upper:
                specimen = "stool"
            elif "PRELEVEMENT" in upper or "ECOUVILLON" in upper:
                specimen = "swab"
            elif "LIQUIDE" in upper or "SECRETION" in upper or "SPERM" in upper:
                specimen = "other"
            else:
                specimen = "blood"
            if upper.startswith(("DOSAGE", "NUMERATION", "TAUX")):
                result_type = "quantitative"
            elif upper.startswith(("RECH", "DETECTION", "SEROLOGIE", "TEST")):
                result_type = "qualitative"
            else:
                result_type = "descriptive"
            base = slugify(name) or f"acte-{row['BIO_PRS_IDE'].strip()}"
            slug = base if base not in seen else f"{base}-{row['BIO_PRS_IDE'].strip()}"
            seen.add(slug)
            out.append({"slug": slug, "name": name, "category": category,
                        "specimen": specimen, "resultType": result_type,
                        "referenceRange": {"general": ""}, "priceIsEstimate": False})
    return out


# ---------------------------------------------------------------- services (CCAM)

CCAM_TYPES = {"ADC": "acte_chirurgical", "ACO": "acte_chirurgical", "ASC": "acte_dentaire",
              "ADA": "autre_acte_soin", "ATM": "autre_acte_soin", "ADE": "imagerie_medicale",
              "ADI": "imagerie_medicale"}
DENTAL_GROUPS = {"DEN", "SDE", "INO", "PAR", "END", "PAM", "PDT", "PFC", "PFM", "RPN", "TDS",
                 "AXI", "ICO", "IMP", "ADM", "AID", "ASC"}
TYPE_CATEGORIES = {"consultation_medicale": "visite", "examen_biologique": "analyse",
                   "parametre_biologique": "analyse", "acte_chirurgical": "acte",
                   "acte_dentaire": "acte", "autre_acte_soin": "acte",
                   "imagerie_medicale": "imagerie", "radiographie": "imagerie",
                   "scanner_irm": "imagerie", "autre": "autre"}
# CCAM chapters to specialty codes.
CCAM_SPECIALTIES = {"01": ["neuro"], "02": ["ophtalmo"], "03": ["orl"], "04": ["cardio"],
                    "05": ["chir_generale"], "06": ["pneumo"], "07": ["gastro"],
                    "08": ["urologie"], "09": ["gyneco_obstetrique"],
                    "10": ["gyneco_obstetrique"], "11": ["orl"], "12": ["chir_dentaire"],
                    "13": ["orthopedie"], "14": ["orthopedie"], "15": ["endocrino"],
                    "16": ["dermato"], "17": ["radiologie"], "18": ["anesth_rea"]}


def service_uuid(key, day):
    """A version-7 UUID fixed by the source entry: the entry's start day as the timestamp
    and SHA-256 of its key for the rest, so a service keeps its synced identity across
    conversions."""
    ms = int(datetime.datetime.combine(datetime.date.fromisoformat(day), datetime.time(),
                                       datetime.timezone.utc).timestamp() * 1000)
    digest = hashlib.sha256(key.encode("utf-8")).digest()
    b = bytearray(ms.to_bytes(6, "big") + digest[:10])
    b[6] = 0x70 | (b[6] & 0x0F)
    b[8] = 0x80 | (b[8] & 0x3F)
    h = b.hex()
    return f"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}"


def ccam_type(code, label, group):
    low = strip_accents(label).lower()
    if group in DENTAL_GROUPS or group[:2] in {"BR", "CM", "CT", "CZ", "IC", "IN", "PA", "PF",
                                                "PT", "RA", "RE", "RF", "RS", "SU"}:
        return "acte_dentaire"
    if group in ("ADI", "ADE") or code[:1] == "Z":
        if "scanograph" in low or "remnograph" in low:
            return "scanner_irm"
        if "radiograph" in low:
            return "radiographie"
        return "imagerie_medicale"
    return CCAM_TYPES.get(group, "autre")


def convert_services(sources):
    base = os.path.join(sources, "ccam-refpmsi")
    procedures = read_json_gz(os.path.join(base, "ccam_pmsi.json.gz"))
    groups = {}
    for row in read_json_gz(os.path.join(base, "ccam_ameli.json.gz")):
        key = (row["ccam_code"], str(row.get("ccam_activite")), str(row.get("ccam_phase")))
        groups.setdefault(row["ccam_code"], {})[key] = row.get("ccam_regroupement_code") or ""
    # A code listed in several versions is one service: the latest version's label, and the
    # first version's start day in the uuid, so a relabelled act keeps its identity.
    versions = {}
    for p in procedures:
        versions.setdefault(p["ccam_pmsi_code"], []).append(p)
    out = []
    for code in sorted(versions):
        history = sorted(versions[code], key=lambda v: v.get("ccam_pmsi_debut_validite") or "")
        p = history[-1]
        name = clean(p["ccam_pmsi_libelle"])
        if not name:
            continue
        by_act = groups.get(code, {})
        group = by_act[min(by_act)] if by_act else ""
        type_ = ccam_type(code, name, group)
        day = (history[0].get("ccam_pmsi_debut_validite") or "2001-01-01")[:10]
        out.append({
            "uuid": service_uuid(f"ccam:{code}", day),
            "name": name,
            "type": type_,
            "category": TYPE_CATEGORIES[type_],
            "specialtyIds": list(CCAM_SPECIALTIES.get(p.get("ccam_pmsi_chapitre_code") or "", [])),
            # The sources carry no prices in DA: every price is 0 until the clinic sets its own.
            "priceMin": 0, "priceMedian": 0, "priceMax": 0,
        })
    return out


# ---------------------------------------------------------------- output

def write_json(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, separators=(",", ":"))
        f.write("\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def convert_all(sources, generated_at):
    classes, substances, pairs = convert_interactions(sources)
    return {
        ICD_FILE: convert_icd10(sources),
        DRUG_FILE: convert_drugs(sources, generated_at),
        CLASS_FILE: classes,
        SUBSTANCE_FILE: substances,
        PAIR_FILE: pairs,
        LAB_FILE: convert_lab_tests(sources),
        SERVICES_FILE: convert_services(sources),
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sources", required=True, help="folder of the official files")
    parser.add_argument("--out", required=True, help="folder for the seven JSON files")
    parser.add_argument("--generated-at", default=None,
                        help="day written as generatedAt (default: SOURCE_DATE_EPOCH or today)")
    args = parser.parse_args(argv)
    generated_at = args.generated_at
    if generated_at is None:
        epoch = os.environ.get("SOURCE_DATE_EPOCH")
        day = (datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).date()
               if epoch else datetime.date.today())
        generated_at = day.isoformat()
    os.makedirs(args.out, exist_ok=True)
    catalogues = convert_all(args.sources, generated_at)
    for name, value in catalogues.items():
        write_json(os.path.join(args.out, name), value)
        rows = len(value["drugs"]) if name == DRUG_FILE else len(value)
        print(f"catalogues: {name}: {rows} rows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
