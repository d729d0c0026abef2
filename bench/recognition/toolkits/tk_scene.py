# A Tk 8.6 window (classic entries and check buttons, a ttk tree view, a text
# widget), light or dark, and the words it shows, taken from the widgets'
# own places for each character once drawn.
#   tk_scene.py <form|table> <seed> <dark 0|1> <scale> <out.png> <out.truth.json> <variant>
import re
import sys
import tkinter as tk
from tkinter import font as tkfont, ttk

from common import Chooser, Truth, grab

what, seed, dark, scale, png, truth_path, variant = (sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", float(sys.argv[4]),
                                                     sys.argv[5], sys.argv[6], sys.argv[7])
c = Chooser(seed, 21 if what == "form" else 22)
root = tk.Tk()
# Points to pixels: 96 dpi times the screen's scale.
root.tk.call("tk", "scaling", 96 * scale / 72)
sw, sh = root.winfo_screenwidth(), root.winfo_screenheight()
root.overrideredirect(True)
root.geometry(f"{sw}x{sh}+0+0")
root.configure(background=c.pick(["#3b6ea5", "#2f5d50", "#5c4b7d", "#d9cbb5", "#111111"]))

bg, fg, field, select = ("#d9d9d9", "#000000", "#ffffff", "#4a6984") if not dark else ("#33393b", "#e8e8e7", "#1e2223", "#215d9c")
top = tk.Toplevel(root, background=bg)
top.overrideredirect(True)
face = c.pick([("DejaVu Sans", 10), ("Liberation Sans", 10), ("DejaVu Sans", 9), ("Noto Sans", 10)])
root.option_add("*Font", face)
style = ttk.Style(top)
style.theme_use("clam" if dark or c.chance(0.5) else "default")
style.configure("Treeview", background=field, fieldbackground=field, foreground=fg, font=face, rowheight=int(20 * scale))
style.configure("Treeview.Heading", background=bg, foreground=fg, font=face)
style.configure("TLabel", background=bg, foreground=fg)

truth = Truth((sw, sh))
entries, labels, trees, texts = [], [], [], []

if what == "form":
    person = c.name()
    values = [("First name", person.split()[0] + " " + c.pick(["Ana", "Luis", "May", "Jo"])), ("Surname", person.split()[1]),
              ("Home town", c.pick(["Porto Alegre", "San Jose", "Santa Cruz", "New Haven", "Den Haag"])), ("Start date", c.date()),
              ("Email", c.email(person)), ("Account", f"{c.code()}-{c.between(1000, 9999)}")]
    frame = tk.Frame(top, background=bg, padx=12, pady=12)
    frame.pack(fill="both", expand=True)
    heading = tk.Label(frame, text="Member details", background=bg, foreground=fg, font=(face[0], face[1] + 3, "bold"))
    heading.grid(row=0, column=0, columnspan=2, sticky="w", pady=(0, 8))
    labels.append(heading)
    for i, (label, value) in enumerate(values, start=1):
        lab = tk.Label(frame, text=label, background=bg, foreground=fg)
        lab.grid(row=i, column=0, sticky="e", padx=(0, 8), pady=3)
        ent = tk.Entry(frame, width=c.between(28, 40), background=field, foreground=fg, insertbackground=fg,
                       highlightbackground=bg, relief="sunken", borderwidth=c.pick([1, 2]))
        ent.insert(0, value)
        ent.grid(row=i, column=1, sticky="w", pady=3)
        labels.append(lab)
        entries.append(ent)
    for k, label in enumerate(["Send receipts by mail", "Keep me signed in", "Print a copy"]):
        var = tk.IntVar(value=k % 2)
        chk = tk.Checkbutton(frame, text=label, variable=var, background=bg, foreground=fg, selectcolor=field,
                             activebackground=bg, highlightthickness=0, anchor="w")
        chk.var = var
        chk.grid(row=len(values) + 1 + k, column=1, sticky="w")
        labels.append(chk)
    text = tk.Text(frame, width=60, height=6, wrap="word", background=field, foreground=fg, relief="sunken", borderwidth=1)
    text.insert("1.0", " ".join(c.sentence(6, 12) for _ in range(4)))
    text.grid(row=len(values) + 5, column=0, columnspan=2, sticky="we", pady=(8, 0))
    texts.append(text)
    buttons = tk.Frame(frame, background=bg)
    buttons.grid(row=len(values) + 6, column=0, columnspan=2, sticky="e", pady=(10, 0))
    for label in ["Cancel", "Save"]:
        b = tk.Button(buttons, text=label, background=bg, foreground=fg, highlightbackground=bg, activebackground=bg)
        b.pack(side="left", padx=4)
        labels.append(b)
else:
    frame = tk.Frame(top, background=bg, padx=10, pady=10)
    frame.pack(fill="both", expand=True)
    heading = tk.Label(frame, text=f"Stock at {c.pick(['Leeds', 'Bergen', 'Ghent', 'Austin'])} depot", background=bg, foreground=fg)
    heading.pack(anchor="w")
    labels.append(heading)
    columns = ("code", "name", "qty", "bin", "owner")
    tree = ttk.Treeview(frame, columns=columns, show="headings", height=c.between(14, 26))
    for col, title, width in zip(columns, ["Code", "Item", "Qty", "Bin", "Owner"],
                                 [c.between(60, 140), c.between(160, 260), c.between(50, 120), c.between(50, 120), c.between(120, 220)]):
        tree.heading(col, text=title, anchor="w")
        tree.column(col, width=int(width * scale), anchor="w", stretch=False)
    items = ["Cable ties", "Hex bolts", "Washers", "Fuse box", "Relay", "Drill bits", "Gloves", "Tape", "Hinges", "Brackets"]
    for _ in range(int(tree.cget("height"))):
        tree.insert("", "end", values=(c.code(), c.pick(items), str(c.between(1, 9)), c.pick(["A1", "B4", "C2", "D7", "E3"]),
                                       c.pick(["Ana", "Jo", "Ravi", "Lena", "Owen"])))
    tree.pack(fill="both", expand=True, pady=(6, 0))
    trees.append(tree)

w = min(sw, int((c.between(560, 900)) * scale))
top.update_idletasks()
h = min(sh, top.winfo_reqheight())
w = max(w, top.winfo_reqwidth())
x, y = c.between(0, max(0, sw - w)), c.between(0, max(0, sh - h))
top.geometry(f"{w}x{h}+{x}+{y}")
root.update()
top.lift()
for _ in range(20):
    root.update()
root.after(400)
root.update()

screen_box = (top.winfo_rootx(), top.winfo_rooty(), top.winfo_width(), top.winfo_height())


def inside(box, clip):
    x, y, w, h = box
    cx, cy, cw, ch = clip
    return x >= cx - 1 and y >= cy - 1 and x + w <= cx + cw + 1 and y + h <= cy + ch + 1


for lab in labels:
    # The text's own width, centred in a label or button, at its anchor.
    t = lab.cget("text")
    f = tkfont.Font(font=lab.cget("font"))
    tw, th = f.measure(t), f.metrics("linespace")
    lx, ly, lw, lh = lab.winfo_rootx(), lab.winfo_rooty(), lab.winfo_width(), lab.winfo_height()
    if isinstance(lab, tk.Checkbutton):
        left = lx + lw - tw - 2 if lab.cget("anchor") != "w" else lx + 20 * scale
    else:
        left = lx + (lw - tw) / 2
    truth.add_text(t, (left, ly + (lh - th) / 2, tw, th))

for ent in entries:
    # Where Tk draws an entry's text: inside its border and focus ring.
    v = ent.get()
    f = tkfont.Font(font=ent.cget("font"))
    inset = int(ent.cget("borderwidth")) + int(ent.cget("highlightthickness")) + 1
    if f.measure(v) < ent.winfo_width() - 2 * inset:
        th = f.metrics("linespace")
        y0 = ent.winfo_rooty() + (ent.winfo_height() - th) / 2
        x0 = ent.winfo_rootx() + inset
        truth.add([(m.group(), (x0 + f.measure(v[:m.start()]), y0, f.measure(m.group()), th), None) for m in re.finditer(r"\S+", v)])

for text in texts:
    content = text.get("1.0", "end-1c")
    rows = {}
    for m in re.finditer(r"\S+", content):
        a, b = text.bbox(f"1.0+{m.start()}c"), text.bbox(f"1.0+{m.end() - 1}c")
        if a and b and b[1] == a[1]:
            box = (text.winfo_rootx() + a[0], text.winfo_rooty() + a[1], b[0] + b[2] - a[0], a[3])
            rows.setdefault(a[1], []).append((m.group(), box, None))
    for k in sorted(rows):
        truth.add(rows[k])

for tree in trees:
    cols = tree["columns"]
    head = []
    for i, col in enumerate(cols):
        x0 = sum(tree.column(cc, "width") for cc in cols[:i])
        t = tree.heading(col, "text")
        head.append((t, (tree.winfo_rootx() + x0 + 4, tree.winfo_rooty() + 2, tree.column(col, "width") - 8, 18 * scale), i))
    truth.add(head, table_row=True)
    f = tkfont.Font(font=face)
    for item in tree.get_children():
        row = []
        for i, col in enumerate(cols):
            bb = tree.bbox(item, col)
            if not bb:
                continue
            v = str(tree.set(item, col))
            if f.measure(v) > bb[2] - 4:
                continue
            box = (tree.winfo_rootx() + bb[0] + 4, tree.winfo_rooty() + bb[1], f.measure(v), bb[3])
            n = max(1, len(v))
            for m in re.finditer(r"\S+", v):
                row.append((m.group(), (box[0] + box[2] * m.start() / n, box[1], box[2] * (m.end() - m.start()) / n, box[3]), i))
        truth.add(row, table_row=True)

grab(png, root.winfo_screen())
truth.write(truth_path, "Tk" + what.capitalize(), variant)
root.destroy()
