# rxvt-unicode showing what we wrote into it (`df -h` and a listing, or
# code), and the words on its character cells.
#   urxvt_scene.py <disks|code> <seed> <out.png> <out.truth.json> <variant>
import os
import re
import subprocess
import sys
import tempfile

from common import Chooser, Truth, grab, window_rect

what, seed, png, truth_path, variant = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
c = Chooser(seed, 41 if what == "disks" else 42)
display = os.environ["DISPLAY"]
user = c.pick(["lena", "ravi", "maria", "owen"])
prompt = f"{user}@{c.pick(['atlas', 'nova', 'devbox'])}:~$ "
if what == "disks":
    lines = []
    for _ in range(2):
        lines += [prompt + "df -h", "Filesystem      Size  Used Avail Use% Mounted on"]
        lines += [f"{'udev':<14} {c.between(4, 64):>4}G     0 {c.between(4, 64):>4}G   0% /dev",
                  f"{'tmpfs':<14} {c.between(1, 9)}.{c.between(0, 9)}G  {c.between(1, 9)}.{c.between(0, 9)}M  {c.between(1, 9)}.{c.between(0, 9)}G   1% /run"]
        for part, mount in zip(range(1, c.between(4, 7)), ["/boot/efi", "/", "/home", "/var", "/srv", "/data"]):
            size = c.between(100, 999)
            used = c.between(1, size - 1)
            lines.append(f"/dev/nvme0n1p{part:<3} {size:>4}G {used:>4}G {size - used:>4}G {used * 100 // size:>3}% {mount}")
        lines.append(f"{'tmpfs':<14} {c.between(4, 64):>4}G  {c.between(10, 900)}M {c.between(4, 64):>4}G   1% /dev/shm")
    lines.append(prompt.rstrip())
else:
    var = c.pick(["items", "rows", "orders"])
    lines = [prompt + f"cat {var}_report.py", "import csv", "", f"MAX_SIZE = {c.between(10, 9999)}", "",
             f"def load_{var}(path, max_size=MAX_SIZE):", f"    {var} = []", "    with open(path) as handle:",
             f"        {var}.extend(csv.DictReader(handle))", f"    return {var}[:max_size]", "",
             f"def total_value({var}):", f"    return sum(float(r[\"unit_price\"]) * int(r[\"qty\"]) for r in {var})", "",
             f"if __name__ == \"__main__\":", f"    print(total_value(load_{var}(\"{var}.csv\")))", prompt.rstrip()]
face, size = c.pick([("DejaVu Sans Mono", 15), ("DejaVu Sans Mono", 13), ("Liberation Mono", 16), ("DejaVu Sans Mono", 20)])
fg, bg = c.pick([("#e5e5e5", "#000000"), ("#000000", "#ffffff"), ("#839496", "#002b36"), ("#d0d0d0", "#1c1c1c")])
cols, rows = max(len(l) for l in lines) + c.between(4, 30), len(lines) + c.between(2, 8)
work = tempfile.mkdtemp()
text = os.path.join(work, "screen.txt")
with open(text, "w") as f:
    f.write("\n".join(lines) + "\n")
title = f"bench-urxvt-{what}-{seed}"
border = 4
proc = subprocess.Popen(["urxvt", "-title", title, "-geometry", f"{cols}x{rows}+{c.between(0, 200)}+{c.between(0, 100)}", "+sb",
                         "-b", str(border), "-fg", fg, "-bg", bg, "-cr", bg, "-fn", f"xft:{face}:pixelsize={size}",
                         "-e", "sh", "-c", "cat \"$0\"; printf '\\033[?25l'; exec sleep 600", text],
                        env=dict(os.environ, HOME=work), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    x, y, w, h = window_rect(title, display)
    cw, ch = (w - 2 * border) / cols, (h - 2 * border) / rows
    out = subprocess.run(["xwininfo", "-root"], env=os.environ, capture_output=True, text=True).stdout
    sw, sh = int(re.search(r"Width: (\d+)", out).group(1)), int(re.search(r"Height: (\d+)", out).group(1))
    truth = Truth((sw, sh))
    for i, line in enumerate(lines):
        truth.add([(m.group(), (x + border + m.start() * cw, y + border + i * ch, (m.end() - m.start()) * cw, ch), None)
                   for m in re.finditer(r"\S+", line)])
    grab(png, display)
    truth.write(truth_path, "Urxvt", variant + f", {face} {size}px, {cols}x{rows}")
finally:
    proc.terminate()
    proc.wait()
