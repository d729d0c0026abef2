# A VTE terminal (LXTerminal) showing a program run in tmux inside it:
# `git log` of a repository made here, htop, a JSON file through jq, or a
# mailbox in mutt. The words are what tmux says its pane shows, put on the
# terminal's character cells; the cells are found from two marks printed at
# the first and the last cell before the program starts.
#   vte_scene.py <git|htop|json|mutt> <seed> <dark 0|1> <out.png> <out.truth.json> <variant>
# Runs on the display in DISPLAY; GDK_SCALE gives the scale.
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from common import Chooser, Truth, WORDS, grab, window_rect

what, seed, dark, png, truth_path, variant = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4], sys.argv[5], sys.argv[6]
c = Chooser(seed, {"git": 51, "htop": 52, "json": 53, "mutt": 54}[what])
display = os.environ["DISPLAY"]
work = tempfile.mkdtemp()
env = dict(os.environ, HOME=work, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
# Sizes that fit the screen: 1920x1080 at 1, 2880x1800 at 2.
if os.environ.get("GDK_SCALE", "1") == "2":
    cols, rows = c.between(80, 110), c.between(24, 34)
    face = c.pick(["DejaVu Sans Mono 11", "DejaVu Sans Mono 12", "Liberation Mono 12"])
else:
    cols, rows = c.between(96, 140), c.between(30, 44)
    face = c.pick(["DejaVu Sans Mono 11", "DejaVu Sans Mono 12", "Liberation Mono 12", "DejaVu Sans Mono 14"])
fg, bg = c.pick([("#d3d7cf", "#1e1e1e"), ("#e5e5e5", "#000000"), ("#93a1a1", "#002b36")]) if dark else \
    c.pick([("#2e3436", "#ffffff"), ("#000000", "#fdf6e3"), ("#1e1e1e", "#f5f5f5")])


def run(*args, **kw):
    return subprocess.run(list(args), env=env, check=True, capture_output=True, text=True, **kw).stdout


def git_repo():
    repo = os.path.join(work, "repo")
    os.makedirs(repo)
    run("git", "init", "-q", "-b", "main", repo)
    t = 1717000000 + c.between(0, 9000000)
    for i in range(c.between(14, 22)):
        name = c.name()
        t += c.between(600, 200000)
        path = os.path.join(repo, f"{c.pick(WORDS)}.txt")
        with open(path, "a") as f:
            f.write(c.sentence(4, 9) + "\n")
        e = dict(GIT_AUTHOR_NAME=name, GIT_AUTHOR_EMAIL=c.email(name), GIT_COMMITTER_NAME=name, GIT_COMMITTER_EMAIL=c.email(name),
                 GIT_AUTHOR_DATE=f"{t} +0200", GIT_COMMITTER_DATE=f"{t} +0200")
        subprocess.run(["git", "-C", repo, "add", "-A"], env=env, check=True)
        subprocess.run(["git", "-C", repo, "commit", "-q", "-m", c.sentence(3, 8).rstrip(".")], env=dict(env, **e), check=True)
    return ["git", "-C", repo, "--no-pager", "log", "--color=always", c.pick(["--stat", "--oneline", "--format=medium"]), "-n", "12"]


def json_file():
    path = os.path.join(work, "orders.json")
    orders = [{"id": c.between(10000, 99999), "customer": c.name(), "email": c.email(), "town": c.pick(["Bergen", "Leeds", "Ghent", "Lyon"]),
               "total": round(c.between(100, 99999) / 100, 2), "paid": c.chance(0.6), "items": c.between(1, 9),
               "note": c.sentence(3, 6)} for _ in range(6)]
    with open(path, "w") as f:
        json.dump({"orders": orders, "count": len(orders), "currency": "EUR"}, f)
    return ["jq", "-C", ".", path]


def mailbox():
    path = os.path.join(work, "mbox")
    with open(path, "w") as f:
        t = 1717000000 + c.between(0, 9000000)
        for i in range(c.between(16, 26)):
            t += c.between(600, 90000)
            name = c.name()
            stamp = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(t))
            f.write(f"From {c.email(name)} {time.strftime('%a %b %d %H:%M:%S %Y', time.gmtime(t))}\n"
                    f"From: {name} <{c.email(name)}>\nTo: me@example.org\nSubject: {c.sentence(3, 7).rstrip('.')}\n"
                    f"Date: {stamp}\nMessage-ID: <{i}.{seed}@example.org>\n\n{c.sentence(8, 20)}\n\n")
    rc = os.path.join(work, "muttrc")
    with open(rc, "w") as f:
        f.write(f"set folder={work}\nset spoolfile={path}\nset mbox_type=mbox\nset sort=date\nset date_format=\"%d %b %y\"\n"
                "set move=no\nset mark_old=no\nset read_only=yes\nset help=yes\n")
    return ["mutt", "-n", "-F", rc, "-R", "-f", path]


def processes():
    """htop over processes of our own, named as a server's are: not this machine's."""
    names = ["nginx: worker process", "postgres: checkpointer", "redis-server *:6379", "python3 manage.py runserver",
             "node server.js --port 3000", "gunicorn app:main -w 4", "cron -f", "sshd: listener", "dockerd --host fd://",
             "php-fpm: pool www", "java -jar billing.jar", "ruby bin/rails server"]
    pids = []
    for name in c.r.sample(names, c.between(8, 12)):
        argv0, *rest = name.split(" ", 1)
        p = subprocess.Popen(["bash", "-c", f"exec -a '{name}' sleep 900"], env=env)
        pids.append(str(p.pid))
    return ["htop", "-d", "600", "--no-mouse", "-p", ",".join(pids)]


command = {"git": git_repo, "htop": processes, "json": json_file, "mutt": mailbox}[what]()
sock = f"bench-{os.getpid()}"
tmux = ["tmux", "-L", sock, "-f", "/dev/null"]
# Window 0 marks the first and the last cell; window 1 runs the program.
mark = f"printf '\\033[2J\\033[H\\033[48;5;201m \\033[{rows};{cols}H \\033[0m'; exec sleep 600"
run(*tmux, "new-session", "-d", "-s", "s", "-x", str(cols), "-y", str(rows), "sh", "-c", mark)
run(*tmux, "set", "-g", "status", "off")
run(*tmux, "set", "-g", "default-terminal", "tmux-256color")
conf = os.path.join(work, ".config", "lxterminal")
os.makedirs(conf)
with open(os.path.join(conf, "lxterminal.conf"), "w") as f:
    f.write(f"[general]\nfontname={face}\nbgcolor={bg}\nfgcolor={fg}\nhidescrollbar=true\nhidemenubar=true\nhideclosebutton=true\n"
            "cursorblinks=false\ncursorunderline=false\nhidepointer=true\ndisallowbold=false\n"
            f"geometry_columns={cols}\ngeometry_rows={rows}\n")
title = f"bench-vte-{what}-{seed}"
term = subprocess.Popen(["lxterminal", f"--title={title}", f"--geometry={cols}x{rows}", "-e", " ".join(tmux + ["attach", "-t", "s"])],
                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    x, y, w, h = window_rect(title, display)
    grab(png, display)
    # The marks (palette colour 201, #ff00ff): the first pixel of the first
    # cell and the last of the last.
    sw, sh = map(int, re.search(r"Width: (\d+)\s+Height: (\d+)", run("xwininfo", "-root")).groups())
    pixels = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    first, last = pixels.find(b"\xff\x00\xff"), pixels.rfind(b"\xff\x00\xff")
    while first >= 0 and first % 3:
        first = pixels.find(b"\xff\x00\xff", first + 1)
    while last >= 0 and last % 3:
        last = pixels.rfind(b"\xff\x00\xff", 0, last + 2)
    if first < 0 or last < 0:
        raise SystemExit("the marks of the first and last cells did not show")
    left, top = first // 3 % sw, first // 3 // sw
    cw, ch = (last // 3 % sw + 1 - left) / cols, (last // 3 // sw + 1 - top) / rows
    run(*tmux, "new-window", "-t", "s:1", " ".join(f"'{a}'" for a in command) + "; exec sleep 600")
    time.sleep(2.5)
    for _ in range(5):
        before = run(*tmux, "capture-pane", "-p", "-t", "s:1")
        grab(png, display)
        after = run(*tmux, "capture-pane", "-p", "-t", "s:1")
        if before == after:
            break
    truth = Truth((sw, sh))
    for i, line in enumerate(after.split("\n")[:rows]):
        # A rule of dashes (mutt's status line) is no part of the words beside it.
        line = re.sub(r"-{3,}", lambda m: " " * len(m.group()), line)
        # Words are what holds a letter or a digit: htop's meters and mutt's
        # rules are bars and dashes.
        truth.add([(m.group(), (left + m.start() * cw, top + i * ch, (m.end() - m.start()) * cw, ch), None)
                   for m in re.finditer(r"\S+", line) if re.search(r"\w", m.group()) and "||" not in m.group()])
    truth.write(truth_path, "Vte" + what.capitalize(), variant + f", {face}, {cols}x{rows}")
finally:
    subprocess.run(tmux + ["kill-server"], env=env, capture_output=True)
    term.terminate()
    term.wait()
