#!/usr/bin/env python3
"""Builds the rename benchmark corpus, bench/corpus/names.txt.

Two parts, merged and put in a fixed pseudo-random order:
  * real file names nobody here wrote: the base names of the regular files
    under /usr (as `find /usr -type f` lists them), deduplicated; a sample of
    DEBIAN_COUNT is taken by sorting on a SHA-1 of each name, so the same
    file set always gives the same sample and a few added or removed
    packages change only a few lines; eight names of that sample are
    withheld (WITHHELD below);
  * user-style names (music tracks, camera pictures, scans, episodes, office
    documents) with spaces, [tags], (copies), track numbers, dd.mm.yyyy dates,
    doubled separators and mixed case, drawn from a fixed-seed generator of
    its own (Python's `random` is not used, so every Python gives the same).

Names are bytes, one per line; names holding a line break are skipped.
The committed names.txt is the sample the figures in bench/README.md were
measured on; rerun this script only to refresh it on purpose:

    python3 bench/corpus/make_corpus.py [--root /usr] [--out bench/corpus/names.txt]
"""
import argparse
import hashlib
import os
import sys

DEBIAN_COUNT = 20000
USER_COUNT = 4000

# Names of the sample that the corpus leaves out, by SHA-1 of b"withheld:"
# and the name. They are taken out after the sample is cut, so the rest of
# the sample stays as it was.
WITHHELD = {
    "7b614b8c10591ccc68ec7f569c8bb421eb7ea899",
    "9948919aca2d4d657629e2fe0453d0da302ae999",
    "965636ac6de03578626f2da4fed4e9691071cd48",
    "945eb3c7548c029f301bb380aafb9173d58f3cb4",
    "a617096f5ee732e46654cf8a3a7ffae1b65a5ed8",
    "ee3bbabff364ffe8f82323e538de6bb32c2c57bb",
    "c85aee5c731c68a6ba61c7a237bf12faab90e55a",
    "b50cebdc13aba1922c0a1306d784115e66eb5295",
}


def debian_names(root):
    names = set()
    stack = [os.fsencode(root)]
    while stack:
        top = stack.pop()
        try:
            entries = list(os.scandir(top))
        except OSError:
            continue
        for entry in entries:
            try:
                if entry.is_dir(follow_symlinks=False):
                    stack.append(entry.path)
                elif entry.is_file(follow_symlinks=False):
                    names.add(entry.name)
            except OSError:
                pass
    return {n for n in names if b"\n" not in n and b"\r" not in n}


def digest(salt, name):
    return hashlib.sha1(salt + name).digest()


class Generator:
    """xorshift64*: small, fixed, and the same on every Python."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= x >> 12
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 27
        self.state = x
        return (x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF

    def below(self, n):
        return (self.next() >> 11) % n

    def pick(self, items):
        return items[self.below(len(items))]

    def chance(self, percent):
        return self.below(100) < percent


ARTISTS = ["The Velvet Owls", "Marta Lindqvist", "DJ Kappa", "Orchestre de Lyon",
           "Los Caminos", "Anna-Lena Roth", "Blue Static", "Kobayashi Trio",
           "The Quiet Harbour", "Nils Frahm Tribute", "Sade Okafor", "Ivory Coast Band",
           "Radio Nowhere", "Petra & The Wolves", "MC Lumen", "Old Town Choir"]
TITLES = ["Midnight Train", "Sunday Morning", "Paper Moon", "Lost in Tokyo",
          "Intro", "Outro (Reprise)", "Hold On", "River Song", "Glass Houses",
          "Untitled 3", "Northern Lights", "Dance of the Hours", "Home Again",
          "Live at the Forum", "Winter", "Cold Coffee", "Salt & Pepper"]
SHOWS = ["Space Station Nine", "The Kitchen Table", "Detective Mori",
         "Mountain Rescue", "Tiny Planet", "Harbour Lights"]
GROUPS = ["SubGroup", "FanSubs", "HQ", "rls", "x264-GRP", "WEB-DL"]
PLACES = ["Rome", "Lake Garda", "Berlin", "Grandma's Garden", "Paris 2019",
          "Beach", "New York", "Ski Trip", "Wedding", "Kyoto"]
DOCS = ["Invoice", "Report", "Meeting Notes", "CV", "Tax Return", "Letter to Bank",
        "Budget", "Contract", "Minutes", "Presentation", "Thesis Draft"]
TAGS = ["720p", "1080p", "HDTV", "x264", "FLAC", "Remastered", "Live", "2160p",
        "final", "draft", "ENG", "v2"]
AUDIO = ["mp3", "MP3", "flac", "ogg", "m4a", "Mp3", "wav"]
VIDEO = ["mkv", "avi", "mp4", "MKV", "MP4", "mov"]
PICS = ["jpeg", "JPEG", "jpg", "JPG", "Jpeg", "png", "PNG", "heic"]
DOC_EXT = ["pdf", "PDF", "docx", "txt", "TXT", "odt", "xlsx", "doc"]


def user_names(count):
    g = Generator(0x1E715F11)

    def case(text):
        r = g.below(10)
        if r == 0:
            return text.upper()
        if r == 1:
            return text.lower()
        if r == 2:
            return text.title()
        return text

    def sep():
        return g.pick([" ", " ", " ", "_", "  ", ".", "__", " _ ", "-", "--"])

    def date():
        return "%02d.%02d.%04d" % (1 + g.below(28), 1 + g.below(12), 1995 + g.below(30))

    def tags():
        out = ""
        for _ in range(g.below(3)):
            out += " [%s]" % g.pick(TAGS)
        return out

    def copy_mark():
        return g.pick(["", "", "", " (1)", " (2)", " - Copy", " copy"])

    forms = [
        lambda: "%02d - %s - %s%s.%s" % (1 + g.below(20), g.pick(ARTISTS), case(g.pick(TITLES)),
                                         tags(), g.pick(AUDIO)),
        lambda: "%d %s.%s" % (1 + g.below(9), case(g.pick(TITLES)), g.pick(AUDIO)),
        lambda: "%d%s%s%s%s.%s" % (1 + g.below(19), sep(), g.pick(ARTISTS), sep(),
                                     g.pick(TITLES), g.pick(AUDIO)),
        lambda: "IMG_%04d%02d%02d_%02d%02d%02d%s.%s" % (
            2005 + g.below(20), 1 + g.below(12), 1 + g.below(28), g.below(24), g.below(60),
            g.below(60), copy_mark(), g.pick(PICS)),
        lambda: "DSC%s%05d.%s" % (g.pick(["", "_", "N"]), g.below(100000), g.pick(PICS)),
        lambda: "[%s] %s - %02d%s.%s" % (g.pick(GROUPS), g.pick(SHOWS), 1 + g.below(26),
                                        tags(), g.pick(VIDEO)),
        lambda: "%s (%d)%s.%s" % (case(g.pick(SHOWS)), 1970 + g.below(55), tags(),
                                  g.pick(VIDEO)),
        lambda: "%s%s%s%s.%s" % (g.pick(DOCS), sep(), date(), copy_mark(), g.pick(DOC_EXT)),
        lambda: "%s %s%s%s.%s" % (case(g.pick(DOCS)), date(), sep(), g.pick(TAGS),
                                  g.pick(DOC_EXT)),
        lambda: "Scan %s %02d.%s" % (date(), g.below(100), g.pick(["pdf", "PDF", "tif"])),
        lambda: "%s%s%s%s%d.%s" % (case(g.pick(PLACES)), sep(), g.pick(["Photos", "pics", "IMG"]),
                                   sep(), 1 + g.below(500), g.pick(PICS)),
        lambda: "%s%s%s" % (case(g.pick(PLACES)), tags(), g.pick([" (2).jpeg", ".JPEG", "..jpg"])),
    ]
    seen = set()
    out = []
    while len(out) < count:
        name = g.pick(forms)().encode("latin-1")
        if name not in seen:
            seen.add(name)
            out.append(name)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default="/usr")
    ap.add_argument("--out", default=os.path.join(here, "names.txt"))
    args = ap.parse_args()

    real = sorted(debian_names(args.root), key=lambda n: digest(b"sample:", n))
    if len(real) < DEBIAN_COUNT:
        sys.exit("make_corpus: only %d distinct names under %s" % (len(real), args.root))
    real = [n for n in real[:DEBIAN_COUNT] if hashlib.sha1(b"withheld:" + n).hexdigest() not in WITHHELD]
    users = [n for n in user_names(USER_COUNT) if n not in set(real)]
    names = sorted(set(real) | set(users), key=lambda n: digest(b"order:", n))
    with open(args.out, "wb") as f:
        for n in names:
            f.write(n + b"\n")
    print("make_corpus: %d names (%d from %s, %d user-style) -> %s"
          % (len(names), len(real), args.root, len(users), args.out))


if __name__ == "__main__":
    main()
