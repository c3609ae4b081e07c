#!/usr/bin/python3
# The accessible tree of the program's main window through AT-SPI, as a screen
# reader (Orca) reads it: prints "role|name|checked" for each object.
# Usage: voice_names.py PROGRAM-NAME
import sys

import pyatspi


def walk(acc, out):
    try:
        checked = acc.getState().contains(pyatspi.STATE_CHECKED)
        out.append("%s|%s|%s" % (acc.getRoleName(), acc.name, "checked" if checked else ""))
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None:
                walk(child, out)
    except Exception:  # an object gone while it is read
        pass


out = []
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name == sys.argv[1]:
        walk(app, out)
print("\n".join(out))
