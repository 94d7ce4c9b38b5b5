#!/usr/bin/env python3
"""Builds the Unicode rename benchmark corpus: bench/corpus/names-unicode.txt
and the rules for it, bench/corpus/rules-unicode.txt.

names-unicode.txt holds NAME_COUNT distinct file names in UTF-8 (NFC), one
per line, of the kinds people keep: music tracks, camera and phone
pictures, screenshots, episodes and office documents, named in French,
German, Polish, Russian, Greek and Japanese, some with emoji (astral ones,
flags, a ZWJ family), mixed with ASCII the way real names are (artists,
extensions, IMG_ numbers, [tags], (copies), dd.mm.yyyy dates, doubled
separators), in mixed case (str.upper/lower/title: `ÉDITH PIAF`, `кино`),
and a share of plain ASCII names. The lines are drawn from the fixed-seed
generator of make_corpus.py (not Python's `random`), so every Python gives
the same file.

Left out on purpose, so that our engine in UTF-8 mode and PCRE2 (UTF, UCP)
agree on every rule without a list of differences: decomposed (NFD) names
and emoji variation selectors (combining marks are \\w for us, not for
PCRE2 10.42), other numbers such as ² or ½ (No/Nl: \\w for PCRE2, not for
us), and ill-formed UTF-8 (PCRE2 refuses such a subject).

rules-unicode.txt is written from RULES below, in the format of rules.txt.
Both files are committed with the figures measured on them; rerun this
script only to refresh them on purpose:

    python3 bench/corpus/make_unicode_corpus.py [--out-dir bench/corpus]
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the corpus
from make_corpus import Generator  # noqa: E402

NAME_COUNT = 20000
ASCII_PERCENT = 8

RULES_HEADER = """\
# Rename rules for the Unicode benchmark, applied in this order to every
# name of names-unicode.txt, each to the result of the one before (all
# case-insensitive), in the format of rules.txt: a label, a TAB, the mask,
# a TAB, the value (which may be empty). Written by make_unicode_corpus.py.
# The masks use only the syntax that Lexishift in UTF-8 mode and PCRE2 with
# UTF and UCP read alike: literal characters (any script), classes with
# non-ASCII members and ranges, \\x{...}, \\d \\w \\s, ., quantifiers,
# groups, alternation, ^ $; no (?:...), no look-around, no back
# references; values use only $n.
"""

# label, mask, value. Each one meets some of the names (see the forms below);
# most applications are failed searches, as in real use.
RULES = [
    # emoji (4-byte characters, a class of astral ranges) with what follows
    ("strip-emoji", r"[\x{1F1E6}-\x{1F1FF}\x{1F300}-\x{1FAFF}\x{2600}-\x{27BF}\x{200D}]+\s*", ""),
    # full-width brackets of Japanese names; a negated class of non-ASCII
    ("wide-brackets", r"（([^（）]*)）", "($1)"),
    # ideographic and no-break spaces
    ("wide-space", r"[\x{3000}\x{A0}]+", " "),
    # a case-insensitive literal: café, Café, CAFÉ
    ("cafe", "CAFÉ", "Café"),
    # Σ matches the final ς of Κυκλάδες
    ("cyclades", "ΚΥΚΛΆΔΕΣ", "Kyklades"),
    # "photo" in four scripts; фото/Фото/ФОТО, φωτογραφία/ΦΩΤΟΓΡΑΦΊΑ
    ("photo-word", r"(фото|φωτογραφία|zdjęcie|写真)[ _]*", "Photo "),
    # dates, \d with full-width digits too
    ("date-iso", r"(\d{2})\.(\d{2})\.(\d{4})", "$3-$2-$1"),
    # a Cyrillic class range after a track number
    ("cyrillic-track", r"^(\d+)[ ._-]+([а-яё]+)", "$1 - $2"),
    # transliterations, single characters with their upper case
    ("sharp-s", "ß", "ss"),
    ("u-umlaut", "ü", "ue"),
    ("polish-l", "ł", "l"),
    # accented Latin letters as a range, inside a word
    ("accent-word", r"\b([a-zà-ü]+)_(\d+)\b", "$2 $1"),
    # a word of any script in square brackets at the start
    ("bracket-word", r"^\[(\w+)\]\s*", "$1 - "),
    # long names cut to 40 characters (not bytes) before the extension
    ("cut-long", r"^(.{40}).+(\.\w+)$", "$1$2"),
    ("jpeg-jpg", r"\.jpe?g$", ".jpg"),
    ("collapse-separators", r"([_.-])[_.-]+", "$1"),
    ("never-matches", r"^Ярлык\.lnk$", "ярлык.lnk"),
]

# ---- words of each language: artists, titles, places, documents

FRENCH = {
    "artists": ["Édith Piaf", "Françoise Hardy", "Charles Aznavour", "Stromae", "Zaz", "Céline Dion",
                "Mylène Farmer", "Angèle", "Jacques Brel", "Orchestre de l'Opéra de Lyon", "Gaël Faure"],
    "titles": ["La Vie en rose", "Non, je ne regrette rien", "Déjà vu", "Où va le monde", "L'été indien",
               "Ça plane pour moi", "Sous le ciel de Paris", "Mélodie d'amour", "Le café des délices",
               "Je t'aime… moi non plus", "Noël à Québec"],
    "places": ["Nîmes", "Besançon", "Orléans", "Évian", "Sète", "Montréal", "Côte d'Azur", "Île de Ré",
               "Genève", "Châteauroux", "Café de Flore"],
    "docs": ["Facture", "Relevé de compte", "Attestation", "Compte rendu", "Réunion du comité",
             "Déclaration d'impôts", "Reçu", "Devis rénovation", "Lettre à la mairie", "Café CAFÉ menu"],
    "photo": ["Vacances à", "Été à", "Soirée", "Mariage à", "Photo"],
}
GERMAN = {
    "artists": ["Die Ärzte", "Herbert Grönemeyer", "Nena", "Die Toten Hosen", "Kraftwerk", "Münchener Freiheit",
                "Udo Jürgens", "Wolfgang Müller", "Söhne Mannheims", "Peter Schilling"],
    "titles": ["Männer", "Über sieben Brücken", "Schrei nach Liebe", "Tage wie diese", "Griechischer Wein",
               "Verdammt, wir müssen raus", "Straße der Sehnsucht", "Fußball ist unser Leben", "Märchenprinz",
               "Größer als wir"],
    "places": ["München", "Köln", "Düsseldorf", "Lübeck", "Nürnberg", "Österreich", "Zürich", "Würzburg",
               "Großglockner", "Göttingen", "Bodensee"],
    "docs": ["Rechnung", "Kündigung", "Übersicht", "Gehaltsabrechnung", "Steuererklärung", "Führerschein",
             "Bestätigung", "Mietvertrag Hauptstraße", "Prüfungsergebnis", "Öffnungszeiten"],
    "photo": ["Urlaub", "Ausflug nach", "Hochzeit in", "Grüße aus", "Bild"],
}
POLISH = {
    "artists": ["Czesław Niemen", "Edyta Górniak", "Myslovitz", "Dżem", "Kult", "Ewa Demarczyk",
                "Maryla Rodowicz", "Grzegorz Turnau", "Łzy"],
    "titles": ["Dziwny jest ten świat", "Jolka, Jolka pamiętasz", "Sen o Warszawie", "Małgośka",
               "Wehikuł czasu", "Długość dźwięku samotności", "Żółta kartka", "Kiedy byłem małym chłopcem"],
    "places": ["Łódź", "Kraków", "Gdańsk", "Wrocław", "Poznań", "Zakopane", "Świnoujście", "Białystok",
               "Częstochowa", "Toruń"],
    "docs": ["Faktura", "Umowa najmu", "Wyciąg z konta", "Zaświadczenie", "Sprawozdanie", "Rozliczenie PIT",
             "Życiorys", "Pełnomocnictwo", "Świadectwo pracy"],
    "photo": ["zdjęcie", "Zdjęcie", "Wakacje", "Wycieczka", "Ślub"],
}
RUSSIAN = {
    "artists": ["Кино", "Алла Пугачёва", "Земфира", "ДДТ", "Сплин", "Любэ", "Наутилус Помпилиус",
                "Владимир Высоцкий", "Машина времени", "Ёлка"],
    "titles": ["Группа крови", "Звезда по имени Солнце", "Миллион алых роз", "Искала", "Осень",
               "Выхода нет", "Прогулки по воде", "Кукушка", "Ой, то не вечер", "Последняя осень"],
    "places": ["Москва", "Санкт-Петербург", "Казань", "Сочи", "Байкал", "Ярославль", "Новосибирск",
               "Калининград", "Суздаль", "Ёлка у бабушки"],
    "docs": ["Отчёт", "Счёт", "Договор аренды", "Заявление", "Резюме", "Справка", "Протокол собрания",
             "Акт сверки", "Доверенность", "Квитанция ЖКХ"],
    "photo": ["Фото", "фото", "ФОТО", "Отпуск", "Свадьба"],
}
GREEK = {
    "artists": ["Μίκης Θεοδωράκης", "Νάνα Μούσχουρη", "Μελίνα Μερκούρη", "Γιώργος Νταλάρας", "Χάρις Αλεξίου",
                "Βασίλης Παπακωνσταντίνου", "Ελευθερία Αρβανιτάκη"],
    "titles": ["Ζορμπάς", "Τα παιδιά του Πειραιά", "Άρνηση", "Η μπαλάντα του Μαουθχάουζεν", "Ξημερώνει",
               "Όμορφη πόλη", "Σαν τον Οδυσσέα", "Στο περιγιάλι"],
    "places": ["Αθήνα", "Θεσσαλονίκη", "Κρήτη", "Σαντορίνη", "Κυκλάδες", "Ναύπλιο", "Μετέωρα", "Ρόδος",
               "Ιωάννινα"],
    "docs": ["Τιμολόγιο", "Σύμβαση", "Αίτηση", "Βεβαίωση", "Πρακτικά συνεδρίασης", "Φορολογική δήλωση",
             "Απόδειξη", "Βιογραφικό"],
    "photo": ["φωτογραφία", "Φωτογραφία", "ΦΩΤΟΓΡΑΦΊΑ", "Διακοπές", "Εκδρομή"],
}
JAPANESE = {
    "artists": ["宇多田ヒカル", "坂本龍一", "美空ひばり", "サザンオールスターズ", "いきものがかり", "椎名林檎",
                "YOASOBI", "久石譲", "中島みゆき"],
    "titles": ["First Love", "戦場のメリークリスマス", "川の流れのように", "いとしのエリー", "ありがとう",
               "丸の内サディスティック", "夜に駆ける", "となりのトトロ", "時代"],
    "places": ["京都", "東京", "大阪", "北海道", "富士山", "沖縄", "奈良", "鎌倉", "箱根温泉"],
    "docs": ["会議資料（最終版）", "請求書", "見積書", "議事録", "報告書　2021年度", "履歴書", "契約書（控え）",
             "企画書　ドラフト"],
    "photo": ["写真", "旅行", "花見", "結婚式", "写真_"],
}
LANGUAGES = [FRENCH, GERMAN, POLISH, RUSSIAN, GREEK, JAPANESE]

EMOJI = ["🎉", "🎂", "📷", "🌊", "🏖", "🐱", "😀", "👍", "🎄", "🌸", "🍕", "🚗", "⚽", "❤", "☀",
         "👨\u200d👩\u200d👧", "🇫🇷", "🇩🇪", "🇯🇵", "🇵🇱", "🇬🇷", "🇷🇺"]

AUDIO = ["mp3", "MP3", "flac", "ogg", "m4a", "wav"]
VIDEO = ["mkv", "mp4", "MP4", "avi", "mov"]
PICS = ["jpg", "JPG", "jpeg", "JPEG", "png", "heic", "HEIC"]
DOC_EXT = ["pdf", "PDF", "docx", "odt", "xlsx", "txt", "pptx"]
TAGS = ["FLAC", "Live", "Remastered", "720p", "1080p", "final", "v2", "ENG", "RUS", "字幕"]
SHOWS = ["Space Station Nine", "Detective Mori", "Ночной дозор", "Les Aventuriers", "Κρυφή Ζωή",
         "進撃の巨人", "Dom nad rozlewiskiem", "Tatort"]
ASCII_WORDS = ["Midnight Train", "Sunday Morning", "Invoice", "Meeting Notes", "Budget", "Holiday",
               "Beach", "Wedding", "Report", "Scan"]
WIDE_DIGITS = str.maketrans("0123456789", "０１２３４５６７８９")


def make_names(count):
    g = Generator(0x0DEC0DE5)

    def case(text):
        r = g.below(12)
        if r == 0:
            return text.upper()
        if r == 1:
            return text.lower()
        if r == 2:
            return text.title()
        return text

    def sep():
        return g.pick([" ", " ", " ", "_", " - ", "  ", ".", "__", "-", "\u00a0"])

    def date():
        return "%02d.%02d.%04d" % (1 + g.below(28), 1 + g.below(12), 1995 + g.below(30))

    def tags():
        return "".join(" [%s]" % g.pick(TAGS) for _ in range(g.below(3)))

    def copy_mark():
        return g.pick(["", "", "", "", " (1)", " (2)", " - Kopie", " - copie", " (копия)", " - kopia", "のコピー"])

    def emoji():
        return g.pick(EMOJI)

    def lang():
        return g.pick(LANGUAGES)

    def wide(text):  # Japanese names now and then with full-width digits
        return text.translate(WIDE_DIGITS) if g.chance(30) else text

    def track():
        L = lang()
        return "%02d%s%s%s%s%s.%s" % (1 + g.below(20), g.pick([" - ", ". ", "_", " "]), case(g.pick(L["artists"])),
                                      g.pick([" - ", " – ", "_"]), case(g.pick(L["titles"])), tags(), g.pick(AUDIO))

    def picture():
        L = lang()
        text = "%s%s%s%s%d%s.%s" % (g.pick(L["photo"]), sep(), case(g.pick(L["places"])), sep(),
                                      1995 + g.below(30) if g.chance(40) else 1 + g.below(999), copy_mark(),
                                      g.pick(PICS))
        return wide(text) if L is JAPANESE else text

    def camera():
        return "IMG_%04d%02d%02d_%02d%02d%02d%s%s.%s" % (
            2005 + g.below(20), 1 + g.below(12), 1 + g.below(28), g.below(24), g.below(60), g.below(60),
            sep(), case(g.pick(lang()["places"])), g.pick(PICS))

    def document():
        L = lang()
        text = "%s%s%s%s.%s" % (case(g.pick(L["docs"])), sep(), date() if g.chance(60) else str(2000 + g.below(25)),
                                copy_mark(), g.pick(DOC_EXT))
        return wide(text) if L is JAPANESE else text

    def episode():
        text = "[%s] %s - %02d%s.%s" % (g.pick(["SubGroup", "Лостфильм", "字幕組", "HQ", "Kinowelt"]),
                                         g.pick(SHOWS), 1 + g.below(26), tags(), g.pick(VIDEO))
        if g.chance(20):
            text = "進撃の巨人 第%s話.%s" % (wide(str(1 + g.below(25))), g.pick(VIDEO))
        return text

    def screenshot():
        return g.pick(["スクリーンショット ", "Снимок экрана ", "Capture d'écran ", "Bildschirmfoto "]) + \
            "%04d-%02d-%02d %02d.%02d.%02d.png" % (2015 + g.below(10), 1 + g.below(12), 1 + g.below(28),
                                                 g.below(24), g.below(60), g.below(60))

    def with_emoji():
        L = lang()
        base = case(g.pick(L["places"] + L["titles"] + ASCII_WORDS))
        r = g.below(4)
        if r == 0:
            return "%s %s %s.%s" % (emoji(), base, emoji(), g.pick(PICS))
        if r == 1:
            return "%s %s %d.%s" % (base, emoji(), 2000 + g.below(25), g.pick(PICS + VIDEO))
        if r == 2:
            return "%s%s%s.%s" % (emoji() * (1 + g.below(3)), sep(), base, g.pick(PICS))
        return "%s party %s.%s" % (emoji(), emoji(), g.pick(PICS))

    def plain_ascii():
        return "%s%s%s%s.%s" % (case(g.pick(ASCII_WORDS)), g.pick([" ", "_", " - ", "."]), date(),
                                g.pick(["", "", " (1)", " - Copy"]), g.pick(PICS + DOC_EXT))

    forms = [track, track, picture, picture, camera, document, document, episode, screenshot, with_emoji,
             with_emoji]
    seen = set()
    out = []
    while len(out) < count:
        name = plain_ascii() if g.below(100) < ASCII_PERCENT else g.pick(forms)()
        if name in seen:
            continue
        assert not any(ch in name for ch in "\n\r\t/\0"), name
        seen.add(name)
        out.append(name)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out-dir", default=here)
    args = ap.parse_args()

    names = make_names(NAME_COUNT)
    with open(os.path.join(args.out_dir, "names-unicode.txt"), "wb") as f:
        for n in names:
            f.write(n.encode("utf-8") + b"\n")
    with open(os.path.join(args.out_dir, "rules-unicode.txt"), "wb") as f:
        f.write(RULES_HEADER.encode("utf-8"))
        for label, mask, value in RULES:
            f.write(("%s\t%s\t%s\n" % (label, mask, value)).encode("utf-8"))
    ascii_only = sum(1 for n in names if n.isascii())
    print("make_unicode_corpus: %d names (%d ASCII only), %d rules -> %s"
          % (len(names), ascii_only, len(RULES), args.out_dir))


if __name__ == "__main__":
    main()
