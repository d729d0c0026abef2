# A page of a PDF made here (a report with a table of figures, printed from
# HTML by the headless browser) shown by MuPDF, light or inverted (dark), on
# a plain desktop. The words are where the PDF says they are (pdftotext
# -bbox-layout), put on the page as found on the screen.
#   pdf_scene.py <report|letter> <seed> <dark 0|1> <scale> <out.png> <out.truth.json> <variant>
import html
import os
import re
import subprocess
import sys
import tempfile
import time

from common import Chooser, Truth, grab, window_rect

what, seed, dark, scale, png, truth_path, variant = (sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", float(sys.argv[4]),
                                                     sys.argv[5], sys.argv[6], sys.argv[7])
c = Chooser(seed, {"report": 61, "letter": 62}[what])
display = os.environ["DISPLAY"]
work = tempfile.mkdtemp()
e = html.escape
font = c.pick(["DejaVu Serif", "Liberation Serif", "DejaVu Sans", "Liberation Sans"])


def report():
    rows = "".join(f"<tr><td>{c.pick(['North', 'South', 'East', 'West', 'Central', 'Online'])} {c.pick(['retail', 'trade', 'accounts'])}</td>"
                   + "".join(f"<td>{c.between(100, 99999) / 100:,.2f}</td>" for _ in range(4))
                   + f"<td>{c.pick(['+', '-'])}{c.between(1, 290) / 10:.1f}%</td></tr>" for _ in range(c.between(8, 12)))
    return f"""<h1>Quarterly {c.pick(['sales', 'operations', 'budget'])} report</h1>
<p class=muted>Prepared by {c.name()} on {c.date()}</p><p>{e(c.sentence(25, 40))}</p><p>{e(c.sentence(20, 35))}</p>
<table><tr><th>Region</th><th>Q1</th><th>Q2</th><th>Q3</th><th>Q4</th><th>Change</th></tr>{rows}</table>
<p>{e(c.sentence(15, 30))}</p><p class=muted>{e(c.sentence(10, 18))}</p>"""


def letter():
    who = c.name()
    return f"""<p style='text-align:right'>{e(c.pick(['Kite Works Ltd', 'Northwind Trading', 'Acme Cloud']))}<br>
{c.between(1, 250)} {c.pick(['High Street', 'Harbour Road', 'Mill Lane'])}<br>{c.pick(['Leeds', 'Bergen', 'Ghent', 'Galway'])}</p>
<p>{c.date()}</p><p>Dear {who},</p>""" + "".join(f"<p>{e(c.sentence(20, 45))}</p>" for _ in range(c.between(4, 6))) + \
        f"""<p>Invoice {c.code()}-{c.between(1000, 9999)} for {c.between(100, 9999)}.{c.between(10, 99)} EUR is due on {c.date()}.</p>
<p>Yours sincerely,<br>{c.name()}</p>"""


doc = f"""<!doctype html><html><head><meta charset=utf-8><style>@page {{ size: Letter; margin: 18mm }}
body{{font:{c.pick([11, 12])}pt '{font}';color:#111}} .muted{{color:#555}} h1{{font-size:20pt}}
table{{border-collapse:collapse;margin:12pt 0}} td,th{{padding:3pt 9pt;border-bottom:0.5pt solid #999;text-align:right}}
td:first-child,th:first-child{{text-align:left}}</style></head><body>{report() if what == 'report' else letter()}</body></html>"""
src = os.path.join(work, "page.html")
with open(src, "w") as f:
    f.write(doc)
pdf = os.path.join(work, f"{what}.pdf")
subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", f"--user-data-dir={work}/profile", "--no-pdf-header-footer",
                f"--print-to-pdf={pdf}", "file://" + src], capture_output=True, timeout=120, check=True)
layout = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-bbox-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout
page_w, page_h = map(float, re.search(r'<page width="([\d.]+)" height="([\d.]+)"', layout).groups())

# A plain desktop behind the viewer.
desk = subprocess.Popen(["python3", "-c", "import tkinter as t; r=t.Tk(); r.title('bench-desk'); r.overrideredirect(1); "
                         "r.geometry(f'{r.winfo_screenwidth()}x{r.winfo_screenheight()}+0+0'); "
                         f"r.configure(bg='{c.pick(['#3b6ea5', '#2f5d50', '#5c4b7d', '#6b7a8f'])}'); r.mainloop()"])
# Under the viewer: it must show before the viewer does.
window_rect("bench-desk", display)
resolution = 96 if scale < 2 else 160
viewer = subprocess.Popen(["mupdf", "-r", str(resolution)] + (["-I"] if dark else []) + [pdf],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    out = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout
    sw, sh = int(re.search(r"Width: (\d+)", out).group(1)), int(re.search(r"Height: (\d+)", out).group(1))
    # The page: the bounding box of its own colour, white (black inverted),
    # once the viewer shows it.
    ground = "#000000" if dark else "#ffffff"
    for _ in range(60):
        time.sleep(0.5)
        grab(png, display)
        box = subprocess.run(["convert", png, "-fuzz", "8%", "-fill", "#ff0000", "-opaque", ground, "-fuzz", "0", "-fill", "#000000",
                              "+opaque", "#ff0000", "-format", "%@", "info:"], capture_output=True, text=True, check=True).stdout
        bw, bh, bx, by = map(int, re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", box).groups())
        if 100 < bw < sw and bh > 100 and bh <= bw / page_w * page_h + 2:
            break
    else:
        raise SystemExit("the viewer did not show the page")
    # The viewer shows the page whole across, from its top: below the window
    # it may be cut.
    sx = sy = bw / page_w
    truth = Truth((sw, sh))
    # One line for each run of words on one baseline, as it reads across.
    lines = {}
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', layout):
        x0, y0, x1, y1 = map(float, m.groups()[:4])
        if by + y1 * sy > by + bh:
            continue
        lines.setdefault(round(y1), []).append((html.unescape(m.group(5)), (bx + x0 * sx, by + y0 * sy, (x1 - x0) * sx, (y1 - y0) * sy), None))
    for key in sorted(lines):
        truth.add(sorted(lines[key], key=lambda w: w[1][0]))
    truth.write(truth_path, "Pdf" + what.capitalize(), variant + f", {font}, MuPDF at {resolution} dpi{' inverted' if dark else ''}")
finally:
    viewer.terminate()
    viewer.wait()
    desk.terminate()
    desk.wait()
