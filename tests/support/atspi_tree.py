#!/usr/bin/python3
"""What a screen reader is told about one program's windows, read on the session's
accessibility bus: every object of every window of the process, as JSON lines of depth,
role, name and states. With --press NAME, the first object of that name that has an
action (a button, a tab) is pressed through it instead, and nothing is printed.

Usage: atspi_tree.py PID [--press NAME]
"""
import json
import sys

import pyatspi

MAX_OBJECTS = 5000


def app_of(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def walk(node, depth, out):
    if node is None or len(out) >= MAX_OBJECTS:
        return
    try:
        states = sorted(pyatspi.stateToString(s) for s in node.getState().getStates())
        entry = {"depth": depth, "role": node.getRoleName(), "name": node.name or "", "states": states}
    except Exception:
        return
    out.append((entry, node))
    try:
        children = list(node)
    except Exception:
        children = []
    for child in children:
        walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    press = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--press" else None
    app = app_of(pid)
    if app is None:
        print("no accessible application for pid %d" % pid, file=sys.stderr)
        return 2
    nodes = []
    walk(app, 0, nodes)
    if press is not None:
        for entry, node in nodes:
            if entry["name"] != press:
                continue
            try:
                action = node.queryAction()
            except NotImplementedError:
                continue
            if action.nActions > 0:
                action.doAction(0)
                return 0
        print("nothing to press named %r" % press, file=sys.stderr)
        return 3
    for entry, _ in nodes:
        print(json.dumps(entry, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
