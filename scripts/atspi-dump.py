#!/usr/bin/env python3
"""Prints the accessibility tree of a running app as a screen reader reads it over AT-SPI.

Run the app with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 in the same D-Bus session, after the
accessibility bus is up (running this script once before the app starts it), then:
    /usr/bin/python3 scripts/atspi-dump.py [APP_NAME]   (default: sorvik, any case)
Each line: role, name, the states that matter, the value or the text, and the actions.
"""
import sys

import pyatspi

WATCHED = ("focused", "checked", "selected", "busy", "sensitive", "focusable", "checkable")


def describe(node):
    role = node.getRoleName()
    name = node.name or ""
    states = node.getState()
    shown = [s for s in WATCHED if states.contains(getattr(pyatspi, "STATE_" + s.upper()))]
    extra = []
    if node.description:
        extra.append("desc=%r" % node.description)
    try:
        value = node.queryValue()
        extra.append("value=%s" % value.currentValue)
    except NotImplementedError:
        pass
    try:
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if names:
            extra.append("actions=" + ",".join(names))
    except NotImplementedError:
        pass
    return "%s %r [%s] %s" % (role, name, " ".join(shown), " ".join(extra))


def walk(node, depth, limit):
    if node is None or depth > limit:
        return
    try:
        if not node.getState().contains(pyatspi.STATE_SHOWING) and depth > 1:
            return
        print("  " * depth + describe(node))
        for child in node:
            walk(child, depth + 1, limit)
    except Exception as error:  # an object that went away while we read it
        print("  " * depth + "(gone: %s)" % error)


def main():
    wanted = sys.argv[1] if len(sys.argv) > 1 else "sorvik"
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and wanted.lower() in (app.name or "").lower():
            walk(app, 0, 40)
            return 0
    print("no app named %r on the bus" % wanted, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
