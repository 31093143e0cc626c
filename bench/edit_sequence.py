#!/usr/bin/env python3
"""Drives the editor through a random sequence of edits over the automation
bus, to find edits that hang, crash or leave a layout that cannot be
exported any more:
    edit_sequence.py EDITOR SEED [STEPS] [--display :N] [--timeout S] [--wider]
EDITOR is the path of Vorant6. The editor opens a small GDS-II layout of
four symbols (A a box on layer 1; TOP placing A beside a box of its own;
P2 placing A; G placing P2 magnified 1.5 times and TOP far above), shown
on the X display given (else offscreen) and reached through a session bus
of the script's own. Each step is one call; after every third step layer
1 is exported, the layout flattened, the flatten undone and layer 1
exported again. A call that does not return within the time-out ends the
run with the editor's threads' stacks (through gdb, when there is one).
With --wider A and TOP hold a wire each as well, and the steps also replace
placements of one symbol by another and apply wire settings to existing
objects; without it a seed gives the same sequence as before these were
added. The exit code is 0 when every step returned."""
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_pile_gds import ints32, library, record, real8, structure, text, write  # noqa: E402
from make_stdcell_gds import boundary  # noqa: E402

SERVICE = "org.tarnex.Vorant6"


def sref(name, x, y, mag=None):
    trans = record(0x1A01, struct.pack(">H", 0)) + record(0x1B05, real8(mag)) if mag else b""
    return record(0x0A00) + record(0x1206, text(name)) + trans + record(0x1003, ints32(x, y)) + record(0x1100)


def path(layer, width, *xy):
    return (record(0x0900) + record(0x0D02, struct.pack(">h", layer)) + record(0x0E02, struct.pack(">h", 0))
            + record(0x0F03, ints32(width)) + record(0x1003, ints32(*xy)) + record(0x1100))


def layout(path_name, wider):
    g = library("SEQ")
    wire_a = path(1, 100, 0, 2000, 1000, 2000, 1000, 3000) if wider else b""
    wire_top = path(1, 200, 5000, 0, 8000, 0) if wider else b""
    g += structure("A", boundary(1, 0, 0, 1000, 1000) + wire_a)
    g += structure("TOP", sref("A", 0, 0) + boundary(1, 5000, 5000, 6000, 6000) + wire_top)
    g += structure("P2", sref("A", 0, 0))
    g += structure("G", sref("P2", 0, 0, 1.5) + sref("TOP", 0, 100000))
    write(path_name, g)


def steps(seed, count, wider=False):
    """The calls of the sequence, as (member, arguments) in gdbus' notation."""
    rnd = random.Random(seed)
    syms = ["A", "TOP", "P2", "G"]
    ops = (["open"] * 3 + ["sel"] * 3 + ["move", "movebig", "scale", "scalebig", "rotate", "mirror", "copy",
                                          "paste", "delete", "undo", "undo", "redo", "combine", "flatsel",
                                          "breakapart", "dup"])
    if wider:
        ops += ["replace", "wireapply"]
    plain = {"mirror": "MirrorH", "copy": "EditCopy", "paste": "EditPaste", "delete": "EditDelete",
             "undo": "EditUndo", "redo": "EditRedo", "combine": "ArrangeCombine", "flatsel": "ArrangeFlatten",
             "breakapart": "ArrangeBreakApart", "dup": "EditDuplicate"}
    for step in range(1, count + 1):
        op = rnd.choice(ops)
        if op == "open":
            yield step, "OpenSymbol", ["<'%s'>" % rnd.choice(syms)]
        elif op == "sel":
            yield step, "SelectAllVisibleObjects", ["true" if rnd.random() < 0.8 else "false"]
        elif op == "move":
            yield step, "Move", ["<%r>" % rnd.uniform(-1e4, 1e4), "<%r>" % rnd.uniform(-1e4, 1e4)]
        elif op == "movebig":
            yield step, "Move", ["<%r>" % (rnd.choice([1, -1]) * 10 ** rnd.uniform(9, 13)), "<0.0>"]
        elif op in ("scale", "scalebig"):
            s = rnd.uniform(0.3, 3) if op == "scale" else 10 ** rnd.uniform(1, 6)
            yield step, "Scale", ["<0.0>", "<0.0>", "<%r>" % s, "<%r>" % s]
        elif op == "rotate":
            yield step, "Rotate", ["<0.0>", "<0.0>", "<%r>" % float(rnd.choice([90, 45, 30, 180, 17.5]))]
        elif op == "replace":
            yield step, "ReplaceInstances", ["<'%s'>" % rnd.choice(syms), "<'%s'>" % rnd.choice(syms)]
        elif op == "wireapply":
            # Widths from a tenth of a micrometre to far beyond the range;
            # every combination of the seven things to apply.
            yield step, "ApplyWireSettings", ["<%r>" % 10 ** rnd.uniform(-1, 14), "<%d>" % rnd.randrange(3),
                                              "<%d>" % rnd.choice([8, 72, 360]), "<%d>" % rnd.randrange(128),
                                              "true" if rnd.random() < 0.7 else "false"]
        else:
            yield step, plain[op], []
        if step % 3 == 0:
            yield step, "ExportLayer", ["<'L1'>", "<'%s'>"]
            yield step, "LayoutFlatten", []
            yield step, "EditUndo", []
            yield step, "ExportLayer", ["<'L1'>", "<'%s'>"]


def stacks(pid):
    if not shutil.which("gdb"):
        return ""
    r = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 25"],
                       capture_output=True, text=True, timeout=300)
    return r.stdout


def main():
    args = sys.argv[1:]
    display = None
    timeout = 120.0
    wider = "--wider" in args
    if wider:
        args.remove("--wider")
    if "--display" in args:
        i = args.index("--display")
        display = args[i + 1]
        del args[i:i + 2]
    if "--timeout" in args:
        i = args.index("--timeout")
        timeout = float(args[i + 1])
        del args[i:i + 2]
    editor, seed = args[0], int(args[1])
    count = int(args[2]) if len(args) > 2 else 387
    work = tempfile.mkdtemp(prefix="vor-seq-")
    gds = os.path.join(work, "seq.gds")
    layout(gds, wider)
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
    env["XDG_DATA_HOME"] = os.path.join(work, "data")
    # An editor already running would take the file and this one would end.
    env["VORANT_LOCAL_SERVER"] = os.path.join(work, "server")
    if display:
        env["DISPLAY"] = display
        env.pop("QT_QPA_PLATFORM", None)
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True, env=env)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    editor_log = open(os.path.join(work, "editor.log"), "w")
    ed = subprocess.Popen([editor, gds], env=env, stdout=editor_log, stderr=subprocess.STDOUT)
    ok = False

    def call(member, arguments, limit):
        return subprocess.run(["gdbus", "call", "--session", "--dest", SERVICE, "--object-path", "/Application",
                               "--method", "org.tarnex.Vorant6.IApp." + member, "--timeout", str(int(limit))]
                              + arguments, capture_output=True, text=True, env=env, timeout=limit + 30)

    try:
        deadline = time.time() + 60
        while time.time() < deadline and call("ViewNumLevels", ["<4>"], 10).returncode != 0:
            time.sleep(0.5)
        exports = 0
        for step, member, arguments in steps(seed, count, wider):
            if member == "ExportLayer":
                exports += 1
                arguments = [arguments[0], arguments[1] % os.path.join(work, "l1-%d.cif" % (exports % 2))]
            began = time.time()
            try:
                r = call(member, arguments, timeout)
                hung = r.returncode != 0 and "Timeout" in r.stderr
            except subprocess.TimeoutExpired:
                hung = True
            took = time.time() - began
            if ed.poll() is not None:
                print("step %d %s: the editor ended (%d)" % (step, member, ed.returncode))
                return 1
            if hung:
                print("step %d %s %s: no answer after %.0f s" % (step, member, " ".join(arguments), took))
                print(stacks(ed.pid))
                return 1
            answer = (r.stdout.strip() + " " + r.stderr.strip()).strip()
            if "Vorant is busy." in answer:
                # Nothing that came before is still running: something was
                # left open.
                print("step %d %s: the editor is busy between calls" % (step, member))
                if display and shutil.which("import"):
                    shot = os.path.join(work, "busy.png")
                    subprocess.run(["import", "-display", display, "-window", "root", shot], env=env)
                    print("screen:", shot)
                print(stacks(ed.pid))
                return 1
            print("step %d %s %s (%.2f s) %s" % (step, member, " ".join(arguments), took, answer[:300]),
                  flush=True)
        ok = True
        return 0
    finally:
        if ok:
            try:
                call("FileExit", [], 30)
                ed.wait(30)
            except subprocess.TimeoutExpired:
                pass
        if ed.poll() is None:
            ed.send_signal(signal.SIGKILL)
            ed.wait()
        bus.kill()
        bus.wait()
        editor_log.close()
        print("work folder:", work)


if __name__ == "__main__":
    sys.exit(main())
