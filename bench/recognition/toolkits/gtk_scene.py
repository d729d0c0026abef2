# A GTK 3 window, Adwaita light or dark, built from a Builder description as
# `gtk-builder-tool preview` would show it, and the words it shows, taken from
# its widgets' own layouts once it is drawn.
#   gtk_scene.py <form|table> <seed> <dark 0|1> <out.png> <out.truth.json> <variant>
# Runs on the display in DISPLAY; GDK_SCALE and GDK_DPI_SCALE give the scale.
import re
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk, Pango  # noqa: E402

from common import Chooser, Truth, grab  # noqa: E402

what, seed, dark, png, truth_path, variant = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4], sys.argv[5], sys.argv[6]
c = Chooser(seed, 11 if what == "form" else 12)
settings = Gtk.Settings.get_default()
settings.set_property("gtk-theme-name", "Adwaita")
settings.set_property("gtk-application-prefer-dark-theme", dark)
settings.set_property("gtk-font-name", "Cantarell 11")
settings.set_property("gtk-cursor-blink", False)

screen = Gdk.Screen.get_default()
scale = Gdk.Display.get_default().get_monitor(0).get_scale_factor()
sw, sh = screen.get_width(), screen.get_height()  # layout pixels

# The desktop behind the window.
desk = Gtk.Window(type=Gtk.WindowType.POPUP)
desk.set_default_size(sw, sh)
desk.move(0, 0)
css = Gtk.CssProvider()
ground = c.pick(["#3b6ea5", "#2f5d50", "#5c4b7d", "#d9cbb5", "#111111"])
css.load_from_data(f"window.desk {{ background: {ground}; }}".encode())
Gtk.StyleContext.add_provider_for_screen(screen, css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
desk.get_style_context().add_class("desk")
desk.show_all()


def form_ui():
    rows = []
    person = c.name()
    fields = [("First name", person.split()[0]), ("Surname", person.split()[1]), ("Email address", c.email(person)),
              ("Home town", c.pick(["Porto Alegre", "San Jose", "Bergen", "Dunedin", "Leeds", "Ghent"])),
              ("Start date", c.date()), ("Phone", f"+{c.between(1, 49)} {c.between(100, 999)} {c.between(1000, 9999)}")]
    for i, (label, value) in enumerate(fields):
        rows.append(f"""
  <child><object class="GtkLabel"><property name="label">{label}</property><property name="xalign">1</property></object>
    <packing><property name="left_attach">0</property><property name="top_attach">{i}</property></packing></child>
  <child><object class="GtkEntry"><property name="text">{value}</property><property name="hexpand">True</property></object>
    <packing><property name="left_attach">1</property><property name="top_attach">{i}</property></packing></child>""")
    checks = ["Send receipts by mail", "Remember this device", "Share usage statistics"]
    for k, label in enumerate(checks):
        rows.append(f"""
  <child><object class="GtkCheckButton"><property name="label">{label}</property><property name="active">{'True' if k % 2 == 0 else 'False'}</property></object>
    <packing><property name="left_attach">1</property><property name="top_attach">{len(fields) + k}</property></packing></child>""")
    notes = " ".join(c.sentence(6, 12) for _ in range(4))
    return f"""<interface><object class="GtkWindow" id="window"><property name="title">Account</property>
<child><object class="GtkBox"><property name="orientation">vertical</property><property name="spacing">12</property><property name="margin">18</property>
<child><object class="GtkLabel"><property name="label">Account details</property><property name="xalign">0</property>
  <attributes><attribute name="weight" value="bold"/><attribute name="scale" value="1.3"/></attributes></object></child>
<child><object class="GtkGrid"><property name="row_spacing">8</property><property name="column_spacing">12</property>{''.join(rows)}</object></child>
<child><object class="GtkLabel"><property name="label">Notes</property><property name="xalign">0</property></object></child>
<child><object class="GtkFrame"><child><object class="GtkTextView" id="notes"><property name="wrap_mode">word</property>
  <property name="left_margin">6</property><property name="top_margin">6</property><property name="height_request">110</property></object></child></object></child>
<child><object class="GtkBox"><property name="spacing">8</property><property name="halign">end</property>
  <child><object class="GtkButton"><property name="label">Cancel</property></object></child>
  <child><object class="GtkButton"><property name="label">Save changes</property></object></child></object></child>
</object></child></object></interface>""", notes


def table_ui():
    return """<interface><object class="GtkWindow" id="window"><property name="title">Orders</property>
<child><object class="GtkBox"><property name="orientation">vertical</property><property name="spacing">6</property><property name="margin">12</property>
<child><object class="GtkLabel" id="heading"><property name="xalign">0</property></object></child>
<child><object class="GtkScrolledWindow" id="scroll"><property name="vexpand">True</property><property name="hexpand">True</property>
  <child><object class="GtkTreeView" id="tree"><property name="enable_grid_lines">horizontal</property></object></child></object></child>
</object></child></object></interface>""", None


ui, notes = form_ui() if what == "form" else table_ui()
builder = Gtk.Builder.new_from_string(ui, -1)
window = builder.get_object("window")
window.set_decorated(False)
if c.chance(0.4):
    w, h, x, y = sw, sh, 0, 0
else:
    w, h = sw * c.between(55, 80) // 100, sh * c.between(70, 92) // 100
    x, y = c.between(0, sw - w), c.between(0, sh - h)
if what == "form":
    w = min(w, 760)
window.set_default_size(w, h)
window.move(x, y)
if notes:
    builder.get_object("notes").get_buffer().set_text(notes)

if what == "table":
    builder.get_object("heading").set_text(f"{c.pick(['Open orders', 'Shipments this week', 'Returns'])} for {c.name()}")
    tree = builder.get_object("tree")
    store = Gtk.ListStore(str, str, str, str, str)
    states = ["Shipped", "Pending", "Delivered", "Returned", "On hold"]
    for _ in range(c.between(18, 40)):
        store.append([c.name(), str(c.between(1, 9)), c.code(), c.pick(states), c.date()])
    tree.set_model(store)
    for i, title in enumerate(["Customer", "Items", "Hub", "Status", "Updated"]):
        cell = Gtk.CellRendererText()
        if i == 1:
            cell.set_property("xalign", 1.0)
        col = Gtk.TreeViewColumn(title, cell, text=i)
        col.set_min_width(c.between(60, 200) if i else 180)
        tree.append_column(col)

window.show_all()
for _ in range(200):
    while Gtk.events_pending():
        Gtk.main_iteration_do(False)
GLib.usleep(300000)
while Gtk.events_pending():
    Gtk.main_iteration_do(False)

truth = Truth((sw * scale, sh * scale))


def screen_of(widget, x, y):
    """A point in a widget's allocation, in screen pixels."""
    top = widget.get_toplevel()
    tx, ty = widget.translate_coordinates(top, int(x), int(y))
    _, ox, oy = top.get_window().get_origin()
    return (ox + tx) * scale, (oy + ty) * scale


def clip_of(widget):
    """The part of the screen a widget's text may show in: its scrolled window's."""
    p = widget
    while p is not None and not isinstance(p, Gtk.ScrolledWindow):
        p = p.get_parent()
    p = p or widget.get_toplevel()
    a = p.get_allocation()
    x, y = screen_of(p, 0, 0)
    return x, y, a.width * scale, a.height * scale


def inside(box, clip):
    x, y, w, h = box
    cx, cy, cw, ch = clip
    return x >= cx - 1 and y >= cy - 1 and x + w <= cx + cw + 1 and y + h <= cy + ch + 1


def layout_words(layout, text, origin, clip, cell=None):
    """Each display line of a Pango layout as a line of words, placed."""
    ox, oy = origin
    raw = text.encode()
    lines = {}
    for m in re.finditer(r"\S+", text):
        a = len(text[: m.start()].encode())
        b = len(text[: m.end()].encode())
        r1 = layout.index_to_pos(a)
        r2 = layout.index_to_pos(max(a, b - 1))
        x0 = min(r1.x, r2.x) / Pango.SCALE
        x1 = max(r1.x + r1.width, r2.x + r2.width) / Pango.SCALE
        y0 = r1.y / Pango.SCALE
        hh = r1.height / Pango.SCALE
        box = (ox + x0 * scale, oy + y0 * scale, (x1 - x0) * scale, hh * scale)
        if inside(box, clip):
            lines.setdefault(r1.y, []).append((m.group(), box, cell))
    del raw
    return [lines[k] for k in sorted(lines)]


def walk(widget):
    if not widget.get_mapped():
        return
    if isinstance(widget, Gtk.Label) and widget.get_text().strip():
        lx, ly = widget.get_layout_offsets()
        # In the coordinates of the label's window; the window's place on screen.
        _, ox, oy = widget.get_window().get_origin()
        for line in layout_words(widget.get_layout(), widget.get_text(), ((ox + lx) * scale, (oy + ly) * scale), clip_of(widget)):
            truth.add(line)
    elif isinstance(widget, Gtk.Entry) and widget.get_text():
        layout = widget.get_layout()
        lx, ly = widget.get_layout_offsets()
        aw = widget.get_allocation().width
        if layout.get_pixel_size()[0] < aw - 8:
            for line in layout_words(layout, widget.get_text(), screen_of(widget, lx, ly), clip_of(widget)):
                truth.add(line)
    elif isinstance(widget, Gtk.TextView):
        buf = widget.get_buffer()
        text = buf.get_text(buf.get_start_iter(), buf.get_end_iter(), False)
        win = widget.get_window(Gtk.TextWindowType.TEXT)
        _, ox, oy = win.get_origin()
        clip = clip_of(widget)
        rows = {}
        for m in re.finditer(r"\S+", text):
            s = buf.get_iter_at_offset(m.start())
            e = buf.get_iter_at_offset(m.end() - 1)
            r1, r2 = widget.get_iter_location(s), widget.get_iter_location(e)
            x1, y1 = widget.buffer_to_window_coords(Gtk.TextWindowType.TEXT, r1.x, r1.y)
            x2, _ = widget.buffer_to_window_coords(Gtk.TextWindowType.TEXT, r2.x + r2.width, r2.y)
            box = ((ox + x1) * scale, (oy + y1) * scale, (x2 - x1) * scale, r1.height * scale)
            if inside(box, clip):
                rows.setdefault(r1.y, []).append((m.group(), box, None))
        for k in sorted(rows):
            truth.add(rows[k])
    elif isinstance(widget, Gtk.TreeView):
        model = widget.get_model()
        clip = clip_of(widget)
        columns = widget.get_columns()
        header = []
        for i, col in enumerate(columns):
            button = col.get_button()
            a = button.get_allocation()
            x, y = screen_of(button, 0, 0)
            t = col.get_title()
            header.append((t, (x, y, a.width * scale, a.height * scale), i))
        if all(inside(b, clip) for _, b, _ in header):
            truth.add([(t, b, i) for t, b, i in header], table_row=True)
        it = model.get_iter_first()
        while it is not None:
            path = model.get_path(it)
            row = []
            for i, col in enumerate(columns):
                text = model.get_value(it, i)
                area = widget.get_cell_area(path, col)
                bx, by = widget.convert_bin_window_to_widget_coords(area.x, area.y)
                layout = widget.create_pango_layout(text)
                tw, th = layout.get_pixel_size()
                xpad = 2
                left = area.x + xpad if i != 1 else area.x + area.width - xpad - tw
                bx, by = widget.convert_bin_window_to_widget_coords(left, area.y + (area.height - th) // 2)
                x, y = screen_of(widget, bx, by)
                n = max(1, len(text))
                for m in re.finditer(r"\S+", text):
                    box = (x + tw * scale * m.start() / n, y, tw * scale * (m.end() - m.start()) / n, th * scale)
                    if inside(box, clip):
                        row.append((m.group(), box, i))
            truth.add(row, table_row=True)
            it = model.iter_next(it)
        return
    if isinstance(widget, Gtk.Container):
        for child in widget.get_children():
            walk(child)


walk(window)
grab(png, Gdk.Display.get_default().get_name())
truth.write(truth_path, "Gtk" + what.capitalize(), variant)
