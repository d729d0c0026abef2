# What the toolkit captures share: a seeded chooser of names and numbers,
# the truth file the benchmark reads, and the screen grab of an X display.
import json
import os
import random
import re
import subprocess
import time

FIRST = ["Maria", "Lena", "Ravi", "Ana", "Tomas", "Jonas", "Keiko", "Owen", "Priya", "Malik", "Sofia", "Emil", "Nadia", "Hugo"]
LAST = ["Lopez", "Fischer", "Mehta", "Gomez", "Novak", "Berg", "Tanaka", "Walsh", "Iyer", "Okafor", "Rossi", "Lund", "Haddad", "Moreau"]
TOWNS = ["Porto Alegre", "San Jose", "Bergen", "Dunedin", "Leeds", "Tampere", "Galway", "Boulder", "Austin", "Ghent", "Lyon", "Kyoto"]
WORDS = ("report budget review design release schedule invoice payment contract meeting notes draft update "
         "server backup network storage account profile settings project quarter summary customer order "
         "shipment delivery warehouse ticket support feature request build deploy testing version branch").split()


class Chooser:
    def __init__(self, seed, salt=0):
        self.r = random.Random(seed * 7919 + salt)

    def pick(self, items):
        return self.r.choice(items)

    def between(self, a, b):
        return self.r.randint(a, b)

    def chance(self, p):
        return self.r.random() < p

    def name(self):
        return f"{self.pick(FIRST)} {self.pick(LAST)}"

    def email(self, name=None):
        name = name or self.name()
        return name.lower().replace(" ", ".") + "@" + self.pick(["example.org", "mail.net", "northwind.io", "fastmail.com"])

    def sentence(self, a, b):
        n = self.between(a, b)
        words = [self.pick(WORDS) for _ in range(n)]
        return " ".join(words).capitalize() + "."

    def code(self):
        return self.pick("ABCDEFGHKLMNPRSTX") + self.pick("ABCDEFGHKLMNPRSTX0123456789") + self.pick("0123456789ABCDEFGHKLMNPRSTX")

    def date(self):
        return f"{self.between(1, 28)} {self.pick(['January', 'March', 'April', 'June', 'August', 'October', 'November'])} {self.between(2023, 2026)}"


class Truth:
    """Lines of words with their boxes in screen pixels; a table's row has cells."""

    def __init__(self, screen):
        self.screen = screen  # (w, h)
        self.lines = []

    def add(self, words, table_row=False):
        """words: [(text, (x, y, w, h), cell)] of one line as drawn."""
        sw, sh = self.screen
        kept = []
        for text, (x, y, w, h), cell in words:
            if not text.strip():
                continue
            if x < 0 or y < 0 or x + w > sw + 1 or y + h > sh + 1:
                continue
            word = {"text": text, "x": int(round(x)), "y": int(round(y)), "width": int(round(w)), "height": int(round(h))}
            if cell is not None and cell >= 0:
                word["cell"] = cell
            kept.append(word)
        if kept:
            cells = {w.get("cell", -1) for w in kept}
            self.lines.append({"tableRow": table_row and len(cells) > 1, "words": kept})

    def add_text(self, text, box, cell=None, table_row=False):
        """One line of text in a box: its words share the box by their characters."""
        x, y, w, h = box
        words = []
        n = max(1, len(text))
        for m in re.finditer(r"\S+", text):
            words.append((m.group(), (x + w * m.start() / n, y, w * (m.end() - m.start()) / n, h), cell))
        self.add(words, table_row)

    def write(self, path, kind, variant, textless=False):
        lines = [] if textless else sorted(self.lines, key=lambda l: (l["words"][0]["y"], l["words"][0]["x"]))
        with open(path, "w") as f:
            json.dump({"kind": kind, "variant": variant, "lines": lines}, f, indent=1)


def grab(path, display):
    """The screen once two looks in a row agree."""
    last = None
    env = dict(os.environ, DISPLAY=display)
    for i in range(30):
        time.sleep(0.3 if i else 0.6)
        subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", f"png24:{path}"], env=env, check=True)
        with open(path, "rb") as f:
            now = f.read()
        if now == last:
            return
        last = now


def window_rect(title, display):
    """Where an X window of this title is, in screen pixels, once it shows."""
    for _ in range(150):
        out = subprocess.run(["xwininfo", "-name", title], env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
        if out.returncode == 0 and "IsViewable" in out.stdout:
            num = lambda label: int(re.search(label + r":\s+(-?\d+)", out.stdout).group(1))
            return num("Absolute upper-left X"), num("Absolute upper-left Y"), num("Width"), num("Height")
        time.sleep(0.1)
    raise SystemExit(f"the window {title} did not show")
