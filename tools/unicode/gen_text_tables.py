#!/usr/bin/env python3
"""Writes src/text/TextData.cpp: the Unicode tables of the text layer (NFC,
display width, the characters a terminal is not shown), read from the
Unicode Character Database text files.

Input (Debian's unicode-data package puts them in /usr/share/unicode):
  UnicodeData.txt              canonical combining classes, canonical
                               decompositions, general categories
  CompositionExclusions.txt    the decompositions NFC does not recompose
  DerivedNormalizationProps.txt  NFC_QC; Full_Composition_Exclusion, which
                               must agree with what the two above give
  EastAsianWidth.txt           W and F: two columns
  DerivedCoreProperties.txt    Default_Ignorable_Code_Point: no column
  HangulSyllableType.txt       V and T jamo: no column (they join the L
                               before them into one syllable)
  PropList.txt                 Bidi_Control: shown escaped
  emoji/emoji-data.txt         optional, only checked: every
                               Emoji_Presentation character but the regional
                               indicators is already W

Output, in the layouts src/text/TextTables.h reads:
  NormClasses, NormIndex, NormBlocks, NormSupplementary  (ccc, NFC_QC) of
               every code point: in the BMP a two-stage table over blocks of
               32, blocks alike stored once; above it ranges
  Decompositions  canonical decompositions one level deep, by code point
  Compositions    the primary composites, as indexes into Decompositions,
               by (first, second)
  WidthRanges     the ranges of width 0 or 2 (everything else is 1):
                  0  Mn, Me, Cc; Default_Ignorable_Code_Point and Hangul V
                     and T jamo unless W or F (U+115F and U+3164 stay 2)
                  2  East_Asian_Width W or F
  EscapedRanges   C1 controls, Bidi_Control, Zl, Zp

Usage:
    python3 tools/unicode/gen_text_tables.py [--ucd /usr/share/unicode]
        [--out src/text/TextData.cpp]
    python3 tools/unicode/gen_text_tables.py --check   # exit 0 when the
        committed file is what the UCD files give, 1 when not, 77 when the
        UCD files are missing (tests/text runs this)
"""
import os
import sys

sys.dont_write_bytecode = True  # --check runs from the tests: leave no __pycache__ in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_unicode_tables import data_lines, ranges_of, read_categories, run, version_of  # noqa: E402

NEEDED = ["UnicodeData.txt", "CompositionExclusions.txt", "DerivedNormalizationProps.txt",
          "EastAsianWidth.txt", "DerivedCoreProperties.txt", "HangulSyllableType.txt", "PropList.txt"]
EMOJI = os.path.join("emoji", "emoji-data.txt")

BLOCK_SHIFT = 5  # NormBlockShift in TextTables.h
BLOCK = 1 << BLOCK_SHIFT
QC = {"Y": "QcYes", "M": "QcMaybe", "N": "QcNo"}

# The Hangul algorithm's jamo that NFC composes: L 1100..1112, V 1161..1175,
# T 11A8..11C2 (11A7 is the "no T" base).
HANGUL_V = range(0x1161, 0x1176)
HANGUL_T = range(0x11A8, 0x11C3)


def fail(message):
    sys.exit("gen_text_tables: " + message)


def read_ranges(path):
    """Yields (lo, hi, the other fields) of each data line."""
    for fields in data_lines(path):
        lo, _, hi = fields[0].partition("..")
        yield int(lo, 16), int(hi or lo, 16), fields[1:]


def read_set(path, *wanted):
    points = set()
    for lo, hi, fields in read_ranges(path):
        if fields[:len(wanted)] == list(wanted):
            points.update(range(lo, hi + 1))
    return points


def read_normalization(path):
    """Combining classes and canonical decompositions from UnicodeData.txt
    (none sits on a First/Last range line)."""
    ccc, decomposition = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            cp = int(fields[0], 16)
            if fields[3] != "0":
                ccc[cp] = int(fields[3])
            if fields[5] and not fields[5].startswith("<"):  # <compat> and the like are not canonical
                decomposition[cp] = [int(x, 16) for x in fields[5].split()]
    return ccc, decomposition


def normalization_tables(ucd):
    ccc, decomposition = read_normalization(os.path.join(ucd, "UnicodeData.txt"))
    if any(len(d) > 2 for d in decomposition.values()):
        fail("a canonical decomposition longer than two")

    # NFC leaves decomposed: the listed exclusions, singletons, and the
    # decompositions of non-starters or into a non-starter first.
    excluded = {int(fields[0], 16) for fields in data_lines(os.path.join(ucd, "CompositionExclusions.txt"))}
    excluded |= {c for c, d in decomposition.items()
                 if len(d) == 1 or ccc.get(c, 0) or ccc.get(d[0], 0)}
    props = os.path.join(ucd, "DerivedNormalizationProps.txt")
    if excluded != read_set(props, "Full_Composition_Exclusion"):
        fail("the composition exclusions differ from Full_Composition_Exclusion")

    qc = {}
    for lo, hi, fields in read_ranges(props):
        if fields[0] == "NFC_QC":
            qc.update((c, fields[1]) for c in range(lo, hi + 1))
    pairs = sorted((d[0], d[1], c) for c, d in decomposition.items() if c not in excluded)
    # The code only tries to compose with a Maybe: it must be every second.
    maybe = {c for c, v in qc.items() if v == "M"}
    if maybe != {second for _, second, _ in pairs} | set(HANGUL_V) | set(HANGUL_T):
        fail("NFC_QC=Maybe is not the set of second characters of the primary composites")

    classes = [(0, "Y")]
    class_of = {}
    for c in sorted(set(ccc) | set(qc)):
        key = (ccc.get(c, 0), qc.get(c, "Y"))
        if key not in classes:
            classes.append(key)
        class_of[c] = classes.index(key)
    blocks, index = [], []
    for start in range(0, 0x10000, BLOCK):
        block = tuple(class_of.get(c, 0) for c in range(start, start + BLOCK))
        if block not in blocks:
            blocks.append(block)
        index.append(blocks.index(block))
    if len(blocks) > 256 or len(classes) > 256:
        fail("the normalization classes outgrow their 8-bit indexes")

    supplementary = []
    for c in sorted(c for c in class_of if c > 0xFFFF and class_of[c]):
        if supplementary and supplementary[-1][1] == c - 1 and supplementary[-1][2] == class_of[c]:
            supplementary[-1][1] = c
        else:
            supplementary.append([c, c, class_of[c]])

    rows = sorted((c, d[0], d[1] if len(d) > 1 else 0) for c, d in decomposition.items())
    row_of = {c: k for k, (c, _, _) in enumerate(rows)}
    compositions = [row_of[c] for _, _, c in pairs]
    return {"classes": classes, "index": index, "blocks": blocks, "supplementary": supplementary,
            "decompositions": rows,
            "compositions": compositions, "pairs": pairs, "ccc": ccc, "excluded": excluded}


def width_ranges(ucd, cats):
    wide = set()
    for lo, hi, fields in read_ranges(os.path.join(ucd, "EastAsianWidth.txt")):
        if fields[0] in ("W", "F"):
            wide.update(range(lo, hi + 1))
    ignorable = read_set(os.path.join(ucd, "DerivedCoreProperties.txt"), "Default_Ignorable_Code_Point")
    ignorable |= read_set(os.path.join(ucd, "HangulSyllableType.txt"), "V")
    ignorable |= read_set(os.path.join(ucd, "HangulSyllableType.txt"), "T")

    def width(c):
        cat = cats.get(c, "Cn")
        if cat in ("Mn", "Me", "Cc"):
            return 0
        if c in wide:
            return 2
        return 0 if c in ignorable else 1

    widths = [width(c) for c in range(0x110000)]
    rows = []
    for c, w in enumerate(widths):
        if w == 1:
            continue
        if rows and rows[-1][1] == c - 1 and rows[-1][2] == w:
            rows[-1][1] = c
        else:
            rows.append([c, c, w])

    emoji = os.path.join(ucd, EMOJI)
    if os.path.exists(emoji):
        regional = set(range(0x1F1E6, 0x1F200))
        narrow = read_set(emoji, "Emoji_Presentation") - regional - {c for c, w in enumerate(widths) if w == 2}
        if narrow:
            fail("Emoji_Presentation characters not W: %s; widen them here"
                 % " ".join("U+%04X" % c for c in sorted(narrow)[:8]))
    return rows, widths


def escaped_ranges(ucd, cats):
    points = set(range(0x80, 0xA0))
    points |= read_set(os.path.join(ucd, "PropList.txt"), "Bidi_Control")
    points |= {c for c, cat in cats.items() if cat in ("Zl", "Zp")}
    return ranges_of(points)


def lines_of(items, per_line, indent="    "):
    return "\n".join(indent + " ".join(items[k:k + per_line]) for k in range(0, len(items), per_line))


def generate(ucd):
    versions = {version_of(os.path.join(ucd, n)) for n in NEEDED if n != "UnicodeData.txt"}
    if len(versions) != 1:
        fail("the UCD files are of different versions: %s" % ", ".join(sorted(versions)))
    version = versions.pop()
    cats = read_categories(os.path.join(ucd, "UnicodeData.txt"))
    norm = normalization_tables(ucd)
    widths, width_of = width_ranges(ucd, cats)
    escaped = escaped_ranges(ucd, cats)

    out = ["""\
// Unicode %(v)s tables of the text layer: NFC (combining classes, quick
// check, canonical decompositions, primary composites), display widths and
// the characters shown escaped on a terminal. GENERATED by
// tools/unicode/gen_text_tables.py from the UCD %(v)s files UnicodeData.txt,
// CompositionExclusions.txt, DerivedNormalizationProps.txt,
// EastAsianWidth.txt, DerivedCoreProperties.txt, HangulSyllableType.txt and
// PropList.txt of Debian's unicode-data package; do not edit by hand, rerun
// the script. The layouts are described in TextTables.h; the test
// text_tables_current checks that this file is what the script writes,
// tests/text/TextTest.cpp checks the results against the UCD files and
// NormalizationTest.txt.
#include "text/TextTables.h"

namespace lexishift::text {

extern const char UcdVersion[] = "%(v)s";

namespace detail {
""" % {"v": version}]

    classes, index, blocks = norm["classes"], norm["index"], norm["blocks"]
    out.append("\n// %d (combining class, NFC_QC) pairs.\n" % len(classes))
    out.append("const TNormClass NormClassRows[] = {\n%s\n};\n" % lines_of(
        ["{%d, %s}," % (ccc, QC[qc]) for ccc, qc in classes], 6))
    out.append("const std::span<const TNormClass> NormClasses{NormClassRows};\n")
    out.append("\n// The BMP's %d blocks of %d code points, %d of them different.\n"
               % (len(index), BLOCK, len(blocks)))
    out.append("const std::uint8_t NormIndex[] = {\n%s\n};\n" % lines_of(
        ["%d," % b for b in index], 32))
    out.append("const std::uint8_t NormBlockRows[][NormBlockSize] = {\n%s\n};\n" % "\n".join(
        "    {" + ", ".join(str(v) for v in block) + "}," for block in blocks))
    out.append("const std::span<const std::uint8_t[NormBlockSize]> NormBlocks{NormBlockRows};\n")
    out.append("\n// Above the BMP: %d ranges of a class other than 0.\n" % len(norm["supplementary"]))
    out.append("const TValueRange NormSupplementaryRows[] = {\n%s\n};\n" % lines_of(
        ["{0x%04X, 0x%04X, %d}," % tuple(row) for row in norm["supplementary"]], 4))
    out.append("const std::span<const TValueRange> NormSupplementary{NormSupplementaryRows};\n")

    rows = norm["decompositions"]
    out.append("\n// %d canonical decompositions (%d singletons).\n"
               % (len(rows), sum(1 for _, _, second in rows if not second)))
    out.append("const TDecomposition DecompositionRows[] = {\n%s\n};\n" % lines_of(
        ["{0x%04X, 0x%04X, 0x%04X}," % row for row in rows], 4))
    out.append("const std::span<const TDecomposition> Decompositions{DecompositionRows};\n")
    out.append("\n// %d primary composites, by (first, second).\n" % len(norm["compositions"]))
    out.append("const std::uint16_t CompositionRows[] = {\n%s\n};\n" % lines_of(
        ["%d," % k for k in norm["compositions"]], 16))
    out.append("const std::span<const std::uint16_t> Compositions{CompositionRows};\n")

    out.append("\n// %d ranges of width 0 (%d code points) or 2 (%d code points).\n"
               % (len(widths), width_of.count(0), width_of.count(2)))
    out.append("const TValueRange WidthRangeRows[] = {\n%s\n};\n" % lines_of(
        ["{0x%04X, 0x%04X, %d}," % tuple(row) for row in widths], 4))
    out.append("const std::span<const TValueRange> WidthRanges{WidthRangeRows};\n")

    out.append("\n// C1 controls, Bidi_Control, Zl and Zp.\n")
    out.append("const TRange EscapedRangeRows[] = {\n%s\n};\n" % lines_of(
        ["{0x%04X, 0x%04X}," % tuple(row) for row in escaped], 4))
    out.append("const std::span<const TRange> EscapedRanges{EscapedRangeRows};\n")
    out.append("""
}  // namespace detail
}  // namespace lexishift::text
""")
    return "".join(out), version


def main():
    run("gen_text_tables", __doc__, os.path.join("src", "text", "TextData.cpp"), NEEDED, generate)


if __name__ == "__main__":
    main()
