#!/usr/bin/env python3
"""Writes src/regex/LexRegexUnicodeData.cpp: the Unicode tables behind the
engine's UTF-8 mode, read from the Unicode Character Database text files.

Input (Debian's unicode-data package puts them in /usr/share/unicode):
  CaseFolding.txt  simple case folding, statuses C and S (F is a full folding
                   to several characters, T the Turkic dotted/dotless i)
  UnicodeData.txt  general categories: Nd for \\d; L*, M*, Nd, Pc for \\w
  PropList.txt     White_Space for \\s

Output, in the layouts src/regex/LexRegexUnicode.h reads:
  FoldTable    code point -> simple case folding, as runs of one delta
  OrbitTable   code point -> next member of its case orbit (the code points
               that fold to the same one), ascending and wrapping round, so
               that following it from c visits every case variant of c
  PropertyTables  Nd, word and White_Space: a bitmap for each block of 256
               BMP code points (blocks alike share one), and sorted ranges of
               16-bit offsets, one slice per plane
  FoldTable and OrbitTable with an index of the BMP by blocks of 256
  PropertyLeadBytes  for each property the UTF-8 lead bytes of its members
               from U+0080 on, as a 256-bit set (the start set of \\d or \\s)

Usage:
    python3 tools/unicode/gen_unicode_tables.py [--ucd /usr/share/unicode]
        [--out src/regex/LexRegexUnicodeData.cpp]
    python3 tools/unicode/gen_unicode_tables.py --check   # exit 0 when the
        committed file is what the UCD files give, 1 when not, 77 when the
        UCD files are missing (tests/unicode runs this)
"""
import argparse
import os
import re
import sys

PLANES = 17
SKIP = 77

# Field widths of TCaseRange; a run longer than SPAN_MAX + 1 is split.
SPAN_MAX = (1 << 11) - 1
DELTA_MAX = (1 << 23) - 1

# TCaseRange kinds.
EVERY, EVEN_OFFSETS, PAIRS = "Every", "EvenOffsets", "Pairs"


def data_lines(path):
    """Yields the ';'-separated fields of each non-comment line."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def version_of(path):
    """The version in a UCD file's header line "# Name-15.0.0.txt"."""
    with open(path, encoding="utf-8") as f:
        m = re.match(r"# [A-Za-z]+-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not m:
        sys.exit("%s: no version line in %s" % (os.path.basename(sys.argv[0]), path))
    return m.group(1)


def read_folding(path):
    fold = {}
    for fields in data_lines(path):
        if fields[1] in ("C", "S"):
            fold[int(fields[0], 16)] = int(fields[2], 16)
    return fold


def read_categories(path):
    """Code point -> general category; unlisted code points are Cn."""
    cats = {}
    first = None
    for fields in data_lines(path):
        cp, name, cat = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            first = cp
        elif name.endswith(", Last>"):
            for c in range(first, cp + 1):
                cats[c] = cat
        else:
            cats[cp] = cat
    return cats


def read_property(path, wanted):
    points = set()
    for fields in data_lines(path):
        if fields[1] == wanted:
            lo, _, hi = fields[0].partition("..")
            points.update(range(int(lo, 16), int(hi or lo, 16) + 1))
    return points


def ranges_of(points):
    out = []
    for c in sorted(points):
        if out and out[-1][1] == c - 1:
            out[-1][1] = c
        else:
            out.append([c, c])
    return out


def orbits_of(fold):
    """Every code point of an orbit of two or more -> (next member, orbit size)."""
    members = {}
    for c, target in fold.items():
        members.setdefault(target, {target}).add(c)
    nxt = {}
    for orbit in members.values():
        ordered = sorted(orbit)
        for i, c in enumerate(ordered):
            nxt[c] = (ordered[(i + 1) % len(ordered)], len(ordered))
    return nxt


def case_runs(mapping, allow_even_offsets, allow_pairs):
    """Groups {code point: (target, size)} into TCaseRange rows
    (lo, last, delta, kind, size), greedily, in code point order."""
    points = sorted(mapping)
    rows = []
    i = 0
    while i < len(points):
        lo = points[i]
        target, size = mapping[lo]
        delta = target - lo

        def at(k):
            return points[k] if k < len(points) else None

        j = i
        if allow_pairs and delta == 1 and size == 2 and at(i + 1) == lo + 1 \
                and mapping[lo + 1] == (lo, 2):
            # Pairs: lo <-> lo+1, lo+2 <-> lo+3, ... (Latin Extended-A).
            kind = PAIRS
            while at(j + 2) == points[j] + 2 and at(j + 3) == points[j] + 3 \
                    and mapping[points[j] + 2] == (points[j] + 3, 2) \
                    and mapping[points[j] + 3] == (points[j] + 2, 2) \
                    and points[j] + 3 - lo <= SPAN_MAX:
                j += 2
            j += 1
        elif at(i + 1) == lo + 1 and mapping[lo + 1] == (lo + 1 + delta, size):
            kind = EVERY
            while at(j + 1) == points[j] + 1 and mapping[points[j] + 1] == (points[j] + 1 + delta, size) \
                    and points[j] + 1 - lo <= SPAN_MAX:
                j += 1
        elif allow_even_offsets and at(i + 1) == lo + 2 and mapping[lo + 2] == (lo + 2 + delta, size):
            # Every other code point folds, the ones between are their own
            # folding (upper case at even offsets: U+0100 -> U+0101 ...).
            kind = EVEN_OFFSETS
            while at(j + 1) == points[j] + 2 and mapping[points[j] + 2] == (points[j] + 2 + delta, size) \
                    and points[j] + 2 - lo <= SPAN_MAX:
                j += 1
        else:
            kind = EVERY
        last = points[j] - lo
        assert 0 <= last <= SPAN_MAX and abs(delta) <= DELTA_MAX
        rows.append((lo, last, delta, kind, size))
        i = j + 1
    return rows


def plane_slices(ranges):
    """Splits ranges at plane boundaries; returns (per-plane 16-bit ranges, starts)."""
    per_plane = [[] for _ in range(PLANES)]
    for lo, hi in ranges:
        while lo <= hi:
            plane = lo >> 16
            end = min(hi, (plane << 16) | 0xFFFF)
            per_plane[plane].append((lo & 0xFFFF, end & 0xFFFF))
            lo = end + 1
    starts = [0]
    for rows in per_plane:
        starts.append(starts[-1] + len(rows))
    assert starts[-1] < 0x10000
    return per_plane, starts


def bmp_blocks(ends):
    """Block[b], b = 0 .. 256: how many of the sorted entry ends lie before b * 256."""
    blocks = []
    k = 0
    for b in range(257):
        while k < len(ends) and ends[k] < b << 8:
            k += 1
        blocks.append(k)
    return blocks


def format_blocks(blocks, indent):
    lines = []
    for k in range(0, len(blocks), 16):
        lines.append(indent + ", ".join(str(n) for n in blocks[k:k + 16]) + ",")
    return "\n".join(lines)


def format_case_table(name, rows, with_size):
    out = ["const TCaseRange %sRuns[] = {" % name,
           "    // last code point, count - 1, delta, kind, %s" % ("orbit size" if with_size else "0")]
    for lo, last, delta, kind, size in rows:
        out.append("    {0x%05X, %d, %d, TCaseRange::%s, %d}," % (lo + last, last, delta, kind,
                                                                size if with_size else 0))
    out.append("};")
    blocks = bmp_blocks([lo + last for lo, last, _, _, _ in rows])
    out.append("const TCaseTable %sTable = {%sRuns, %d, {" % (name, name, len(rows)))
    out.append(format_blocks(blocks, "    "))
    out.append("}};")
    return "\n".join(out) + "\n"


def bmp_bitmaps(points):
    """The distinct 256-bit bitmaps of the BMP's blocks, in order of first
    use, as eight 32-bit words each, and the bitmap index of every block."""
    bitmaps, index, block_of = [], {}, []
    for b in range(256):
        words = tuple(sum(1 << bit for bit in range(32) if (b << 8 | w << 5 | bit) in points) for w in range(8))
        if words not in index:
            index[words] = len(bitmaps)
            bitmaps.append(words)
        block_of.append(index[words])
    assert len(bitmaps) <= 256
    return bitmaps, block_of


def format_bitmaps(name, bitmaps):
    out = ["const std::uint32_t %sBits[][8] = {" % name]
    for words in bitmaps:
        out.append("    {" + ", ".join("0x%08X" % w for w in words) + "},")
    out.append("};")
    return "\n".join(out) + "\n"


def format_property(name, per_plane):
    out = ["const TRange16 %sRanges[] = {" % name]
    for plane, rows in enumerate(per_plane):
        if not rows:
            continue
        out.append("    // plane %d" % plane)
        for k in range(0, len(rows), 6):
            out.append("    " + " ".join("{0x%04X, 0x%04X}," % r for r in rows[k:k + 6]))
    out.append("};")
    return "\n".join(out) + "\n"


def generate(ucd):
    folding_path = os.path.join(ucd, "CaseFolding.txt")
    version = version_of(folding_path)
    fold = read_folding(folding_path)
    cats = read_categories(os.path.join(ucd, "UnicodeData.txt"))
    white = read_property(os.path.join(ucd, "PropList.txt"), "White_Space")

    orbit = orbits_of(fold)
    assert max(size for _, size in orbit.values()) <= 4, "MaxCaseVariants is 4"
    fold_rows = case_runs({c: (t, 0) for c, t in fold.items()}, True, False)
    orbit_rows = case_runs(orbit, False, True)

    digit = {c for c, cat in cats.items() if cat == "Nd"}
    word = {c for c, cat in cats.items() if cat[0] in "LM" or cat in ("Nd", "Pc")}
    properties = [("DigitNd", digit), ("Word", word), ("WhiteSpace", white)]

    out = ["""\
// Unicode %(v)s tables of the engine's UTF-8 mode: simple case folding, case
// orbits, and the code point sets of \\d (Nd), \\w (L, M, Nd, Pc) and \\s
// (White_Space). GENERATED by tools/unicode/gen_unicode_tables.py from the
// UCD %(v)s files CaseFolding.txt (statuses C and S), UnicodeData.txt and
// PropList.txt of Debian's unicode-data package; do not edit by hand, rerun
// the script. The layouts are described in LexRegexUnicode.h; the test
// unicode_tables_current checks that this file is what the script writes,
// tests/unicode/UnicodeTest.cpp checks every code point against the UCD.
#include "regex/LexRegexUnicode.h"

namespace lexishift::unicode {

extern const char UcdVersion[] = "%(v)s";

namespace detail {
""" % {"v": version}]
    out.append("\n// %d code points with a simple case folding.\n" % len(fold))
    out.append(format_case_table("Fold", fold_rows, False))
    out.append("\n// %d code points in %d case orbits of two or more.\n"
               % (len(orbit), len(set(t for t in fold.values()))))
    out.append(format_case_table("Orbit", orbit_rows, True))
    table_rows = []
    for name, points in properties:
        per_plane, starts = plane_slices(ranges_of(points))
        bitmaps, block_of = bmp_bitmaps(points)
        out.append("\n// %s: %d code points.\n" % (name, len(points)))
        out.append(format_bitmaps(name, bitmaps))
        out.append(format_property(name, per_plane))
        table_rows.append("    {%sBits,\n     {\n%s\n     },\n     %sRanges,\n     {%s}}," % (
            name, format_blocks(block_of, "      "), name, ", ".join(str(s) for s in starts)))
    lead_rows = []
    for name, points in properties:
        bits = [0] * 32
        for c in points:
            if c >= 0x80:
                b = 0xC0 | c >> 6 if c < 0x800 else 0xE0 | c >> 12 if c < 0x10000 else 0xF0 | c >> 18
                bits[b >> 3] |= 1 << (b & 7)
        lead_rows.append("    {%s},  // %s" % (", ".join("0x%02X" % b for b in bits), name))
    out.append("""
// Indexed by TProperty: the lead bytes of the members from U+0080 on (bit
// b %% 8 of byte b / 8).
const std::uint8_t PropertyLeadBytes[3][32] = {
%s
};
""" % "\n".join(lead_rows))
    out.append("""
// Indexed by TProperty: BMP bitmaps and which one each block of 256 takes,
// ranges and where each plane's begin.
const TPropertyTable PropertyTables[3] = {
%s
};

}  // namespace detail
}  // namespace lexishift::unicode
""" % "\n".join(table_rows))
    return "".join(out)


def run(tool, doc, committed, needed, make):
    """The command line of a table generator: writes the file `committed`
    (a path below the project's root) from what make(ucd) gives, a pair
    (text, UCD version); with --check compares instead, and exits with SKIP
    when the UCD files `needed` are not there."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap = argparse.ArgumentParser(description=doc.splitlines()[0])
    ap.add_argument("--ucd", default="/usr/share/unicode")
    ap.add_argument("--out", default=os.path.join(root, committed))
    ap.add_argument("--check", action="store_true",
                    help="compare with --out instead of writing it")
    args = ap.parse_args()

    missing = [n for n in needed if not os.path.exists(os.path.join(args.ucd, n))]
    if missing:
        print("%s: skipped, %s not in %s (apt-get install unicode-data)" % (tool, ", ".join(missing), args.ucd))
        sys.exit(SKIP if args.check else 1)

    text, version = make(args.ucd)
    if args.check:
        with open(args.out, encoding="utf-8") as f:
            current = f.read()
        if current != text:
            old, new = current.splitlines(), text.splitlines()
            line = next((k for k, (a, b) in enumerate(zip(old, new)) if a != b), min(len(old), len(new)))
            print("%s: %s differs from what %s gives, first at line %d; rerun tools/unicode/%s.py"
                  % (tool, args.out, args.ucd, line + 1, tool))
            sys.exit(1)
        print("%s: %s is current" % (tool, args.out))
        return
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print("%s: %s written (UCD %s)" % (tool, os.path.relpath(args.out), version))


def main():
    needed = ["CaseFolding.txt", "UnicodeData.txt", "PropList.txt"]
    run("gen_unicode_tables", __doc__, os.path.join("src", "regex", "LexRegexUnicodeData.cpp"), needed,
        lambda ucd: (generate(ucd), version_of(os.path.join(ucd, needed[0]))))


if __name__ == "__main__":
    main()
