# A GTK 4 window (the default theme, light or dark): an account form or a
# list of orders, and the words it shows, taken from its labels' own
# layouts once it is drawn.
#   gtk4_scene.py <form|list> <seed> <dark 0|1> <out.png> <out.truth.json> <variant>
# Runs on the display in DISPLAY; GDK_SCALE gives the scale.
import re
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, GLib, Gtk, Pango  # noqa: E402

from common import Chooser, Truth, grab, window_rect  # noqa: E402

what, seed, dark, png, truth_path, variant = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4], sys.argv[5], sys.argv[6]
c = Chooser(seed, 71 if what == "form" else 72)
Gtk.init()
settings = Gtk.Settings.get_default()
settings.set_property("gtk-application-prefer-dark-theme", dark)
settings.set_property("gtk-font-name", c.pick(["Cantarell 11", "DejaVu Sans 10", "Noto Sans 11"]))
settings.set_property("gtk-cursor-blink", False)
display = Gdk.Display.get_default()
monitor = display.get_monitors().get_item(0)
geometry = monitor.get_geometry()
scale = monitor.get_scale_factor()
sw, sh = geometry.width, geometry.height  # layout pixels

window = Gtk.Window(title=f"bench-gtk4-{what}-{seed}")
window.set_decorated(False)
w, h = (sw, sh) if c.chance(0.4) else (sw * c.between(55, 80) // 100, sh * c.between(70, 92) // 100)
window.set_default_size(min(w, 900) if what == "form" else w, h)
outer = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=12)
for side in ("top", "bottom", "start", "end"):
    getattr(outer, f"set_margin_{side}")(18)
window.set_child(outer)
table_rows = []  # each a list of labels, one a cell

if what == "form":
    title = Gtk.Label(label="Account details", xalign=0)
    title.add_css_class("title-2")
    outer.append(title)
    grid = Gtk.Grid(row_spacing=8, column_spacing=12)
    person = c.name()
    fields = [("First name", person.split()[0]), ("Surname", person.split()[1]), ("Email address", c.email(person)),
              ("Home town", c.pick(["Porto Alegre", "San Jose", "Bergen", "Dunedin", "Leeds", "Ghent"])),
              ("Start date", c.date()), ("Phone", f"+{c.between(1, 49)} {c.between(100, 999)} {c.between(1000, 9999)}")]
    for i, (label, value) in enumerate(fields):
        grid.attach(Gtk.Label(label=label, xalign=1), 0, i, 1, 1)
        entry = Gtk.Entry(text=value, hexpand=True)
        grid.attach(entry, 1, i, 1, 1)
    for k, label in enumerate(["Send receipts by mail", "Remember this device", "Share usage statistics"]):
        grid.attach(Gtk.CheckButton(label=label, active=k % 2 == 0), 1, len(fields) + k, 1, 1)
    outer.append(grid)
    notes = Gtk.Label(label=" ".join(c.sentence(6, 12) for _ in range(3)), wrap=True, xalign=0, max_width_chars=70)
    outer.append(notes)
    buttons = Gtk.Box(spacing=8, halign=Gtk.Align.END)
    buttons.append(Gtk.Button(label="Cancel"))
    save = Gtk.Button(label="Save changes")
    save.add_css_class("suggested-action")
    buttons.append(save)
    outer.append(buttons)
else:
    heading = Gtk.Label(label=f"{c.pick(['Open orders', 'Shipments this week', 'Returns'])} for {c.name()}", xalign=0)
    heading.add_css_class("heading")
    outer.append(heading)
    scroll = Gtk.ScrolledWindow(vexpand=True, hexpand=True)
    listbox = Gtk.ListBox()
    listbox.add_css_class("boxed-list")
    widths = [c.between(180, 260), c.between(60, 110), c.between(80, 140), c.between(100, 160), c.between(160, 220)]
    states = ["Shipped", "Pending", "Delivered", "Returned", "On hold"]
    for r in range(c.between(18, 40)):
        cells = ["Customer", "Items", "Hub", "Status", "Updated"] if r == 0 else \
            [c.name(), str(c.between(1, 999)), c.code(), c.pick(states), c.date()]
        row = Gtk.Box(spacing=12)
        for side in ("top", "bottom", "start", "end"):
            getattr(row, f"set_margin_{side}")(6)
        labels = []
        for i, text in enumerate(cells):
            label = Gtk.Label(label=text, xalign=1 if i == 1 else 0, width_request=widths[i])
            if r == 0:
                label.add_css_class("heading")
            row.append(label)
            labels.append(label)
        listbox.append(row)
        table_rows.append(labels)
    scroll.set_child(listbox)
    outer.append(scroll)

window.present()
context = GLib.MainContext.default()
for _ in range(300):
    context.iteration(False)
GLib.usleep(400000)
while context.pending():
    context.iteration(False)

ox, oy, _, _ = window_rect(window.get_title(), display.get_name())  # screen pixels
ox, oy = ox / scale, oy / scale
truth = Truth((sw * scale, sh * scale))


def bounds(widget):
    ok, rect = widget.compute_bounds(window)
    return (rect.get_x(), rect.get_y(), rect.get_width(), rect.get_height()) if ok else None


def clip_of(widget):
    p = widget
    while p is not None and not isinstance(p, Gtk.ScrolledWindow):
        p = p.get_parent()
    return bounds(p or window)


def inside(box, clip):
    x, y, w, h = box
    cx, cy, cw, ch = clip
    return x >= cx - 1 and y >= cy - 1 and x + w <= cx + cw + 1 and y + h <= cy + ch + 1


def words_of(widget, text, layout, x0, y0, cell=None):
    """Each display line of a layout at (x0, y0) in the window as a line of words."""
    clip = clip_of(widget)
    lines = {}
    for m in re.finditer(r"\S+", text):
        a, b = len(text[: m.start()].encode()), len(text[: m.end()].encode())
        r1, r2 = layout.index_to_pos(a), layout.index_to_pos(max(a, b - 1))
        left, right = min(r1.x, r2.x) / Pango.SCALE, max(r1.x + r1.width, r2.x + r2.width) / Pango.SCALE
        box = (x0 + left, y0 + r1.y / Pango.SCALE, right - left, r1.height / Pango.SCALE)
        if inside(box, clip):
            lines.setdefault(r1.y, []).append((m.group(), ((ox + box[0]) * scale, (oy + box[1]) * scale, box[2] * scale, box[3] * scale), cell))
    return [lines[k] for k in sorted(lines)]


def label_words(label, cell=None):
    b = bounds(label)
    if b is None or not label.get_mapped():
        return []
    layout = label.get_layout()
    lw, lh = layout.get_pixel_size()
    x = b[0] + (b[2] - lw) * label.get_xalign()
    y = b[1] + (b[3] - lh) * label.get_yalign()
    return words_of(label, label.get_text(), layout, x, y, cell)


in_table = {id(label) for row in table_rows for label in row}


def walk(widget):
    if not widget.get_mapped():
        return
    if isinstance(widget, Gtk.Label) and id(widget) not in in_table and widget.get_text().strip():
        for line in label_words(widget):
            truth.add(line)
    elif isinstance(widget, Gtk.Entry) and widget.get_text():
        b = bounds(widget)
        layout = widget.create_pango_layout(widget.get_text())
        lw, lh = layout.get_pixel_size()
        if lw < b[2] - 16:
            for line in words_of(widget, widget.get_text(), layout, b[0] + 9, b[1] + (b[3] - lh) / 2):
                truth.add(line)
        return
    child = widget.get_first_child()
    while child is not None:
        walk(child)
        child = child.get_next_sibling()


walk(window)
for labels in table_rows:
    row = []
    for i, label in enumerate(labels):
        for line in label_words(label, i):
            row += line
    truth.add(row, table_row=True)
grab(png, display.get_name())
truth.write(truth_path, "Gtk4" + what.capitalize(), variant)
