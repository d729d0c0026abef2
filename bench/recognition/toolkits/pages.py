# Pages rendered by a headless browser (documentation, syntax-coloured code,
# a dashboard of cards, mail, a chat, a login form, and a picture without
# text), light or dark, at a screen scale, with the words each shows: a
# script in the page lays every word's box on the page into the page itself,
# read back from the browser's dump of it, and a second run of the same page
# at the same size takes its screenshot.
#   pages.py <page> <seed> <dark 0|1> <scale> <out.png> <out.truth.json> <variant>
import html
import json
import os
import re
import subprocess
import sys
import tempfile

from common import Chooser, Truth

page, seed, dark, scale, png, truth_path, variant = (sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", float(sys.argv[4]),
                                                     sys.argv[5], sys.argv[6], sys.argv[7])
c = Chooser(seed, {"docs": 31, "code": 32, "dashboard": 33, "mail": 34, "chat": 35, "login": 36, "art": 37}[page])
# 1920x1080 at 1 and 1.25, 2880x1800 at 2; in the page's own pixels.
screen = (1920, 1080) if scale < 2 else (2880, 1800)
css_w, css_h = int(screen[0] / scale), int(screen[1] / scale)
e = html.escape
bg, fg, muted, card, line, accent = (("#ffffff", "#1f2328", "#59636e", "#f6f8fa", "#d1d9e0", "#0969da") if not dark else
                                      ("#0d1117", "#e6edf3", "#9198a1", "#161b22", "#30363d", "#4493f8"))
font = c.pick(["DejaVu Sans", "Liberation Sans", "Noto Sans", "Cantarell"])
mono = c.pick(["DejaVu Sans Mono", "Liberation Mono"])
base = c.pick([14, 15, 16])
style = f"""body{{margin:0;background:{bg};color:{fg};font:{base}px '{font}';}}
.muted{{color:{muted}}} .card{{background:{card};border:1px solid {line};border-radius:8px;padding:14px 16px}}
code,pre{{font-family:'{mono}'}} a{{color:{accent};text-decoration:none}}
table{{border-collapse:collapse}} td,th{{padding:6px 14px;border-bottom:1px solid {line};text-align:left}}"""


def words(n_min, n_max):
    return c.sentence(n_min, n_max)


def docs():
    names = ["load_config", "max_retries", "read_timeout", "base_url", "verify_ssl", "user_agent"]
    rows = "".join(f"<tr data-row><td><code>{n}</code></td><td>{c.pick(['int', 'str', 'bool', 'float'])}</td>"
                   f"<td>{e(words(3, 7))}</td></tr>" for n in c.r.sample(names, 5))
    toc = "".join(f"<div style='padding:4px 0'><a>{t}</a></div>" for t in ["Installation", "Quick start", "Configuration", "Advanced usage", "Changelog"])
    return f"""<div style='display:flex'><nav style='width:230px;padding:24px;border-right:1px solid {line};height:100vh'>
<b>Contents</b>{toc}</nav><main style='padding:24px 40px;max-width:820px'>
<h1 style='font-size:{base * 2}px;margin:0 0 12px'>Configuration</h1><p>{e(words(18, 30))}</p>
<h2 style='font-size:{int(base * 1.5)}px'>Options</h2><table>{'<tr data-row><th>Name</th><th>Type</th><th>Description</th></tr>'}{rows}</table>
<p class=muted>{e(words(12, 20))}</p></main></div>"""


def code():
    kw, fn, st, cm, nm = (("#cf222e", "#8250df", "#0a3069", "#6e7781", "#0550ae") if not dark else
                          ("#ff7b72", "#d2a8ff", "#a5d6ff", "#8b949e", "#79c0ff"))
    var = c.pick(["items", "rows", "records", "entries"])
    lines = [f"<span style=color:{kw}>import</span> csv",
             f"<span style=color:{kw}>from</span> pathlib <span style=color:{kw}>import</span> Path", "",
             f"MAX_SIZE = <span style=color:{nm}>{c.between(100, 9999)}</span>", "",
             f"<span style=color:{kw}>def</span> <span style=color:{fn}>load_{var}</span>(path, max_size=MAX_SIZE):",
             f"    <span style=color:{cm}># {e(words(4, 8))}</span>",
             f"    {var} = []",
             f"    <span style=color:{kw}>with</span> open(path) <span style=color:{kw}>as</span> handle:",
             f"        <span style=color:{fn}>{var}.extend(csv.DictReader(handle))</span>",
             f"    <span style=color:{kw}>return</span> {var}[:max_size]", "",
             f"<span style=color:{kw}>def</span> <span style=color:{fn}>total_value</span>({var}):",
             f"    <span style=color:{kw}>return</span> sum(float(r[<span style=color:{st}>\"unit_price\"</span>]) "
             f"<span style=color:{kw}>for</span> r <span style=color:{kw}>in</span> {var})"]
    body = "\n".join(lines)
    return f"""<div style='padding:20px'><div class=muted style='margin-bottom:8px'>src/{var}_loader.py</div>
<pre class=card style='font-size:{base}px;line-height:1.5'>{body}</pre></div>"""


def dashboard():
    cards = []
    for title in c.r.sample(["Revenue", "Active users", "Churn rate", "Error rate", "Open tickets", "Uptime", "Conversion"], 4):
        value = c.pick([f"{c.between(1, 9)}.{c.between(0, 9)}%", f"${c.between(10, 999)}k", f"{c.between(100, 99999)}"])
        change = f"{c.pick(['+', '-'])}{c.between(0, 9)}.{c.between(1, 9)}%"
        cards.append(f"<div class=card style='background:{'#1f2937' if dark else card};width:220px'><div class=muted>{title}</div>"
                     f"<div style='font-size:{base * 2}px;font-weight:bold;margin:6px 0'>{value}</div>"
                     f"<div style='color:{'#3fb950' if change[0] == '+' else '#f85149'}'>{change} vs last week</div></div>")
    rows = "".join(f"<tr data-row><td>{c.name()}</td><td>{c.pick(['Paid', 'Open', 'Overdue'])}</td>"
                   f"<td>{c.between(1, 9)}</td><td>${c.between(10, 999)}.{c.between(10, 99)}</td></tr>" for _ in range(6))
    return f"""<div style='padding:24px'><h2 style='margin:0 0 16px'>Overview</h2><div style='display:flex;gap:16px'>{''.join(cards)}</div>
<h3>Latest invoices</h3><table><tr data-row><th>Customer</th><th>Status</th><th>Items</th><th>Total</th></tr>{rows}</table></div>"""


def mail():
    items = "".join(f"<div style='padding:10px 16px;border-bottom:1px solid {line}'><div style='display:flex;justify-content:space-between'>"
                    f"<b>{c.name()}</b><span class=muted>{c.pick(['Mon', 'Tue', 'Wed', 'Thu', 'Fri'])} {c.between(8, 18)}:{c.between(10, 59)}</span></div>"
                    f"<div>{e(words(3, 6))}</div><div class=muted>{e(words(5, 9))}</div></div>" for _ in range(7))
    folders = "".join(f"<div style='padding:5px 0'>{f}</div>" for f in ["Inbox", "Starred", "Sent", "Drafts", "Archive", "Spam"])
    sender = c.name()
    return f"""<div style='display:flex;height:100vh'><nav style='width:180px;padding:16px;border-right:1px solid {line}'>{folders}</nav>
<div style='width:380px;border-right:1px solid {line}'>{items}</div><main style='padding:24px;max-width:640px'>
<h2 style='margin-top:0'>{e(words(3, 6))}</h2><div class=muted>From {sender} &lt;{c.email(sender)}&gt;</div>
<p>{e(words(20, 35))}</p><p>{e(words(12, 25))}</p></main></div>"""


def chat():
    channels = "".join(f"<div style='padding:4px 0' class=muted># {n}</div>" for n in c.r.sample(
        ["general", "random", "design", "release-notes", "support", "backend", "ops-alerts"], 5))
    msgs = "".join(f"<div style='margin:10px 0'><b>{c.name()}</b> <span class=muted>{c.between(8, 18)}:{c.between(10, 59)}</span>"
                   f"<div>{e(words(4, 16))}</div></div>" for _ in range(8))
    return f"""<div style='display:flex;height:100vh'><nav style='width:220px;padding:16px;background:{'#1a1d21' if dark else '#3f0e40'};color:#d1d2d3'>
<b style='color:#fff'>{c.pick(['Northwind', 'Acme', 'Kite Works'])}</b><div style='margin:12px 0 4px'>Channels</div>{channels}</nav>
<main style='padding:16px 24px'><h3 style='margin-top:0'># {c.pick(['general', 'design', 'support'])}</h3>{msgs}</main></div>"""


def login():
    return f"""<div style='display:flex;justify-content:center;padding-top:120px'><div class=card style='width:340px;padding:28px'>
<h2 style='margin-top:0'>Sign in to {c.pick(['Northwind', 'Acme Cloud', 'Kite Works'])}</h2>
<div style='margin:8px 0 4px'>Email address</div><input value='{c.email()}' style='width:100%;box-sizing:border-box;padding:6px 4px;font:inherit;background:{bg};color:{fg};border:1px solid {line}'>
<div style='margin:12px 0 4px'>Password</div><input type=password value='secret' style='width:100%;box-sizing:border-box;padding:6px 4px;font:inherit;background:{bg};color:{fg};border:1px solid {line}'>
<div style='margin:12px 0'><label><input type=checkbox checked> Keep me signed in</label></div>
<button style='width:100%;padding:8px;font:inherit;background:{accent};color:#fff;border:0;border-radius:6px'>Sign in</button>
<p class=muted>Forgot your password?</p></div></div>"""


def art():
    blobs = "".join(f"<div style='position:absolute;left:{c.between(0, css_w)}px;top:{c.between(0, css_h)}px;width:{c.between(80, 400)}px;"
                    f"height:{c.between(80, 400)}px;border-radius:50%;background:hsl({c.between(0, 359)},{c.between(40, 80)}%,{c.between(30, 70)}%);"
                    f"filter:blur({c.between(0, 30)}px)'></div>" for _ in range(c.between(8, 20)))
    return f"<div style='position:relative;width:100vw;height:100vh;overflow:hidden;background:linear-gradient({c.between(0, 359)}deg,#123,#9ab)'>{blobs}</div>"


body = {"docs": docs, "code": code, "dashboard": dashboard, "mail": mail, "chat": chat, "login": login, "art": art}[page]()
# Every word's boxes as laid out, and which row and cell of a table it is in.
probe = r"""<script>
const out = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  const el = n.parentElement; const cs = getComputedStyle(el);
  if (cs.visibility === 'hidden' || cs.display === 'none' || el.closest('script')) continue;
  const row = el.closest('tr[data-row]'); const cell = el.closest('td,th');
  const re = /\S+/g; let m;
  while ((m = re.exec(n.data))) {
    const r = document.createRange(); r.setStart(n, m.index); r.setEnd(n, m.index + m[0].length);
    for (const b of r.getClientRects()) out.push({t: m[0], x: b.x, y: b.y, w: b.width, h: b.height,
      row: row ? [...document.querySelectorAll('tr[data-row]')].indexOf(row) : -1, cell: cell && row ? [...row.children].indexOf(cell) : -1});
  }
}
for (const i of document.querySelectorAll('input')) {
  if (i.type !== 'text' && i.type !== '') continue;
  const b = i.getBoundingClientRect(); const v = i.value; let x = b.x + 5;
  for (const w of v.split(/\s+/)) out.push({t: w, x: x, y: b.y, w: 10, h: b.height, row: -1, cell: -1});
}
const s = document.createElement('template'); s.id = 'truth'; s.setAttribute('data-words', JSON.stringify(out)); document.body.appendChild(s);
</script>"""
doc = f"<!doctype html><html><head><meta charset=utf-8><style>{style}</style></head><body>{body}{probe}</body></html>"
work = tempfile.mkdtemp()
src = os.path.join(work, "page.html")
with open(src, "w") as f:
    f.write(doc)
flags = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--hide-scrollbars", f"--user-data-dir={work}/profile",
         f"--force-device-scale-factor={scale}", f"--window-size={css_w},{css_h}", "--font-render-hinting=none"]
dump = subprocess.run(flags + ["--dump-dom", "file://" + src], capture_output=True, text=True, timeout=120).stdout
subprocess.run(flags + [f"--screenshot={png}", "file://" + src], capture_output=True, timeout=120, check=True)
found = json.loads(html.unescape(re.search(r'data-words="([^"]*)"', dump).group(1)))
# Words of one token split over elements (a coloured name and the call's
# brackets after it) touch: they are one word on the screen.
joined = []
for w in found:
    last = joined[-1] if joined else None
    if last and last["row"] == w["row"] and last["cell"] == w["cell"] and abs(last["y"] - w["y"]) < 1 \
            and abs(last["x"] + last["w"] - w["x"]) < 0.5:
        last["t"] += w["t"]
        last["w"] = w["x"] + w["w"] - last["x"]
    else:
        joined.append(dict(w))
truth = Truth(screen)
lines = {}
for w in joined:
    box = (w["x"] * scale, w["y"] * scale, w["w"] * scale, w["h"] * scale)
    if w["x"] < 0 or w["y"] < 0 or w["x"] + w["w"] > css_w or w["y"] + w["h"] > css_h:
        continue
    key = ("row", w["row"]) if w["row"] >= 0 else ("line", round(w["y"] + w["h"] / 2))
    lines.setdefault(key, []).append((w["t"], box, w["cell"] if w["row"] >= 0 else None))
for key, ws in lines.items():
    truth.add(sorted(ws, key=lambda w: (w[2] or 0, w[1][0])), table_row=key[0] == "row")
truth.write(truth_path, "Page" + page.capitalize(), variant, textless=page == "art")
