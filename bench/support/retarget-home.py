#!/usr/bin/env python3
# A copy of a bench home made with cp -a still names the original: the
# watched folder is stored as a path in its defaults, and the rows name their
# files by absolute path. Points both at the copy, so nothing of the original
# home is touched by what runs against the copy.
#   retarget-home.py <original home> <copy>
import base64
import glob
import json
import sqlite3
import sys

home, copy = sys.argv[1], sys.argv[2]
path = copy + "/.config/brisolt/defaults.json"
d = json.load(open(path))
key = "brisolt.watchedFolderBookmark"
folder = base64.b64decode(d[key]["data"]).decode()
if folder.startswith(home):
    d[key]["data"] = base64.b64encode((copy + folder[len(home):]).encode()).decode()
json.dump(d, open(path, "w"))
db = sqlite3.connect(glob.glob(copy + "/.local/share/brisolt/library.sqlite")[0])
db.execute('UPDATE "Screenshot" SET "fileURL" = ? || substr("fileURL", ?) WHERE "fileURL" LIKE ? || \'%\'',
           ("file://" + copy, len("file://" + home) + 1, "file://" + home))
db.commit()
db.close()
