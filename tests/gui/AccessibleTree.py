"""Prints what a screen reader sees of one program through AT-SPI: each
accessible object of the application whose process id is given, one a line,
as role, name and description separated by tabs. Waits (up to the given
seconds) until an object with the wanted name shows up."""
import sys
import time

import pyatspi


def walk(obj, depth, out):
    if obj is None or depth > 12:
        return
    try:
        out.append((obj.getRoleName(), obj.name or "", obj.description or ""))
        for i in range(obj.childCount):
            walk(obj.getChildAtIndex(i), depth + 1, out)
    except Exception:  # an object that went away while walked
        pass


def main():
    pid, wanted, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    until = time.monotonic() + seconds
    seen = []
    while time.monotonic() < until:
        desktop = pyatspi.Registry.getDesktop(0)
        seen = []
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    walk(app, 0, seen)
            except Exception:
                pass
        if any(name == wanted for _, name, _ in seen):
            break
        time.sleep(0.2)
    for role, name, description in seen:
        print("\t".join(s.replace("\t", " ").replace("\n", " ") for s in (role, name, description)))


main()
