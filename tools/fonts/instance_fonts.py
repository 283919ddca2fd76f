#!/usr/bin/env python3
"""Turn the upstream web fonts into the TrueType files embedded in the editor.

    instance_fonts.py ARCHIVO_VF_WOFF2 PLEX_MONO_WOFF_DIR OUT_DIR

* Archivo ships as a variable font (wght 100-900, wdth 62-125). We pin it to
  wdth 125 and wght 800 / 600 and name the results "Archivo Expanded".
* IBM Plex Mono ships only as WOFF/WOFF2. WOFF 1.0 is a lossless wrapper, so
  we unwrap the WOFF files and keep every table byte-for-byte; the result is
  the original font data, not a modified version (which matters because
  "Plex" is a Reserved Font Name under its OFL).

No glyphs are dropped: each output keeps the full glyph set of its source.
Every output is re-read and checked for the characters the editor draws; the
script exits non-zero if any of them is missing.

Output is deterministic: head.created/modified are carried over from the
source files rather than stamped with the current time.
"""

import os
import sys

from fontTools import version as fonttools_version
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

ARCHIVO_WIDTH = 125
ARCHIVO_FAMILY = "Archivo Expanded"
ARCHIVO_STYLES = [("ExtraBold", 800), ("SemiBold", 600)]

PLEX_STYLES = ["Regular", "Medium"]

# Characters the editor draws: printable ASCII plus the punctuation and signs
# used in parameter readouts (e.g. "3.2 s · 48 kHz", "−12.0 dB", "90°", "2×").
REQUIRED = list(range(0x20, 0x7F)) + [0x00B7, 0x2013, 0x2014, 0x2026, 0x00B0, 0x00D7]
# Reported when absent, but not required.
OPTIONAL = [0x2212]

WIN = dict(platformID=3, platEncID=1, langID=0x409)


def set_archivo_names(font, style, ps_name):
    name = font["name"]
    keep = {0, 5, 14}  # copyright, version, licence URL
    version = name.getDebugName(5) or "Version 0.000"
    version_number = version.replace("Version", "").strip()

    name.names = [n for n in name.names if n.nameID in keep]
    full = f"{ARCHIVO_FAMILY} {style}"
    entries = {
        1: full,  # legacy family: non-RIBBI weights get their own family
        2: "Regular",
        3: f"{version_number};OMNI;{ps_name}",
        4: full,
        6: ps_name,
        16: ARCHIVO_FAMILY,
        17: style,
    }
    for name_id, text in entries.items():
        name.setName(text, name_id, **WIN)
    name.names.sort(key=lambda n: (n.platformID, n.platEncID, n.langID, n.nameID))


def build_archivo(src_path, out_dir):
    varfont = TTFont(src_path, recalcTimestamp=False)
    axes = {a.axisTag: (a.minValue, a.maxValue) for a in varfont["fvar"].axes}
    if "wdth" not in axes or "wght" not in axes:
        sys.exit(f"{src_path}: expected wght and wdth axes, found {sorted(axes)}")

    written = []
    for style, weight in ARCHIVO_STYLES:
        font = instancer.instantiateVariableFont(
            varfont, {"wght": weight, "wdth": ARCHIVO_WIDTH}, inplace=False
        )
        font.recalcTimestamp = False
        font.flavor = None
        # STAT describes the design space and points at name records we drop.
        del font["STAT"]

        ps_name = "ArchivoExpanded-" + style
        set_archivo_names(font, style, ps_name)

        os2 = font["OS/2"]
        os2.usWeightClass = weight
        # Not bold, not italic: just "regular" within its own style-linked family.
        os2.fsSelection = (os2.fsSelection & ~0b1100001) | (1 << 6)
        font["head"].macStyle = 0

        out = os.path.join(out_dir, ps_name + ".ttf")
        font.save(out)
        written.append(out)
    return written


def build_plex(woff_dir, out_dir):
    written = []
    for style in PLEX_STYLES:
        src_path = os.path.join(woff_dir, f"IBMPlexMono-{style}.woff")
        out = os.path.join(out_dir, f"IBMPlexMono-{style}.ttf")

        font = TTFont(src_path, recalcTimestamp=False, recalcBBoxes=False)
        font.flavor = None
        font.save(out)

        check_tables_unchanged(src_path, out)
        written.append(out)
    return written


def check_tables_unchanged(src_path, out_path):
    src = TTFont(src_path, lazy=True)
    out = TTFont(out_path, lazy=True)
    if sorted(src.reader.keys()) != sorted(out.reader.keys()):
        sys.exit(f"{out_path}: table set differs from {src_path}")
    for tag in src.reader.keys():
        a, b = src.reader[tag], out.reader[tag]
        if tag == "head":  # checkSumAdjustment depends on the file layout
            a, b = a[:8] + a[12:], b[:8] + b[12:]
        if a != b:
            sys.exit(f"{out_path}: table '{tag}' differs from {src_path}")


def check_coverage(path):
    font = TTFont(path)
    cmap = font.getBestCmap()
    missing = [cp for cp in REQUIRED if cp not in cmap]
    missing_optional = [cp for cp in OPTIONAL if cp not in cmap]
    name = os.path.basename(path)
    summary = f"{len(font.getGlyphOrder())} glyphs, {len(cmap)} code points"
    if missing:
        print(f"  {name}: {summary}; MISSING " + " ".join(f"U+{cp:04X}" for cp in missing))
    elif missing_optional:
        print(f"  {name}: {summary}; required OK; optional missing "
              + " ".join(f"U+{cp:04X}" for cp in missing_optional))
    else:
        print(f"  {name}: {summary}; all required and optional characters present")
    return not missing


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    archivo_src, plex_dir, out_dir = argv[1:]
    os.makedirs(out_dir, exist_ok=True)

    print(f"fontTools {fonttools_version}")
    outputs = build_archivo(archivo_src, out_dir) + build_plex(plex_dir, out_dir)

    print("Glyph coverage:")
    ok = all([check_coverage(p) for p in outputs])
    if not ok:
        sys.exit("required characters missing")


if __name__ == "__main__":
    main(sys.argv)
