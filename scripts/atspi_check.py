#!/usr/bin/python3
"""Drives the running setup window as a screen reader does, through AT-SPI.

  atspi_check.py --pid PID --title TITLE --phase install
      finds the window by its accessible name (TITLE, the caption), Install by its role
      and name, the licence check box (checked, named by the licence line), the minimise
      and close buttons by their translated names and the progress bar; invokes Install's
      "click" action and waits until the bar's value rises, checking that it is the
      percentage the window shows (also when the window is mirrored), and that the page
      switch and the new values reached the bus as events.
  atspi_check.py --pid PID --title TITLE --phase start
      waits for the finish page: Start is shown and has the focus; invokes its action.
  atspi_check.py --title NAME --phase product
      waits for the started product's window (a frame named NAME) on the bus.

Where the window system cannot be asked for the window's caption (Wayland), --product NAME
gives it instead of --title: the caption the text table makes of the product's name.

Exits 0 when every check holds; otherwise prints what failed and exits 1. The language
comes from LANGUAGE, as it does for the setup.
"""

import argparse
import os
import re
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The events seen on the bus: (event type, role of the source).
EVENTS = []

# What the text table says in the languages the tests use.
TEXTS = {
    "en": {"install": "Install", "start": "Start\u00a0Now", "minimize": "Minimize",
           "close": "Close", "title": "PRODUCT Setup"},
    "ar": {"install": "تثبيت", "start": "ابدأ\u00a0الآن", "minimize": "تصغير",
           "close": "إغلاق", "title": "إعداد PRODUCT"},
}


def fail(message):
    print(f"atspi_check: {message}", file=sys.stderr)
    sys.exit(1)


def wait(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(f"timed out waiting for {what}")
        time.sleep(0.2)
        # Events are delivered through the main context.
        while GLib.MainContext.default().iteration(False):
            pass


def record(event):
    try:
        EVENTS.append((event.type, event.source.get_role()))
    except Exception:  # a source that is gone already
        pass


def listen(*types):
    listener = Atspi.EventListener.new(record)
    for event_type in types:
        listener.register(event_type)
    return listener


def states(node):
    return node.get_state_set()


def has(node, state):
    return states(node).contains(state)


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def applications():
    """The applications on the bus with their process ids."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None:
                yield app, app.get_process_id()
        except Exception:  # an application that left the bus meanwhile
            continue


def application(pid):
    return next((app for app, app_pid in applications() if app_pid == pid), None)


def find(frame, role, name=None, showing=True):
    for node in walk(frame):
        if node.get_role() != role:
            continue
        if name is not None and node.get_name() != name:
            continue
        if showing and not has(node, Atspi.StateType.SHOWING):
            continue
        return node
    return None


def click(node, what):
    if Atspi.Action.get_n_actions(node) < 1 or Atspi.Action.get_action_name(node, 0) != "click":
        fail(f"{what} has no click action")
    if not Atspi.Action.do_action(node, 0):
        fail(f"{what} refused its action")


def frame_named(name):
    """The process id of an application on the bus with a frame named NAME, or None."""
    for app, pid in applications():
        try:
            for i in range(app.get_child_count()):
                frame = app.get_child_at_index(i)
                if frame is not None and frame.get_role() == Atspi.Role.FRAME and \
                        frame.get_name() == name:
                    return pid
        except Exception:  # an application that left the bus meanwhile
            continue
    return None


def the_window(pid, title):
    app = wait("the setup on the accessibility bus", lambda: application(pid), 60)
    for i in range(app.get_child_count()):
        frame = app.get_child_at_index(i)
        if frame is not None and frame.get_role() == Atspi.Role.FRAME:
            if frame.get_name() != title:
                fail(f"the window is named {frame.get_name()!r}, not its caption {title!r}")
            return frame
    fail("the setup has no window on the bus")
    return None


def shown_percentage(frame):
    """The percentage label's number, or None."""
    for node in walk(frame):
        if node.get_role() == Atspi.Role.LABEL and has(node, Atspi.StateType.SHOWING):
            match = re.fullmatch(r"(\d+) %", node.get_name() or "")
            if match:
                return int(match.group(1))
    return None


def phase_install(frame, texts):
    install = wait("Install", lambda: find(frame, Atspi.Role.PUSH_BUTTON, texts["install"]), 30)
    if not has(install, Atspi.StateType.ENABLED):
        fail("Install is not enabled")
    if not has(install, Atspi.StateType.FOCUSED):
        fail("Install does not have the focus")
    link = find(frame, Atspi.Role.LINK)
    if link is None or not link.get_name():
        fail("no licence link")
    agree = find(frame, Atspi.Role.CHECK_BOX, link.get_name())
    if agree is None:
        fail(f"no check box named by the licence line {link.get_name()!r}")
    if not has(agree, Atspi.StateType.CHECKED):
        fail("the licence check box is not checked")
    for key in ("minimize", "close"):
        if find(frame, Atspi.Role.PUSH_BUTTON, texts[key]) is None:
            fail(f"no button named {texts[key]!r}")
    bar = find(frame, Atspi.Role.PROGRESS_BAR, showing=False)
    if bar is None:
        fail("no progress bar")
    print(f"atspi_check: found Install {install.get_name()!r}, the licence box "
          f"{agree.get_name()!r} (checked) and the progress bar")

    # Kept in a variable: the listener must live while the events come.
    listener = listen("object:state-changed:showing",  # noqa: F841
                      "object:property-change:accessible-value")
    click(install, "Install")
    wait("the progress bar to show", lambda: has(bar, Atspi.StateType.SHOWING), 60)

    def reading():
        # The bar's value and the label's number agree once both show the same update.
        for _ in range(20):
            before = shown_percentage(frame)
            current = Atspi.Value.get_current_value(bar)
            if before is not None and int(current) == before:
                return before
            time.sleep(0.05)
        fail(f"the bar's value {Atspi.Value.get_current_value(bar)} is not the percentage shown "
             f"({shown_percentage(frame)})")
        return None

    first = reading()
    if (Atspi.Value.get_minimum_value(bar), Atspi.Value.get_maximum_value(bar)) != (0, 100):
        fail("the bar's range is not 0 to 100")
    wait("the progress bar's value to rise", lambda: reading() > first, 120)
    print(f"atspi_check: the progress bar rose from {first} to {reading()}")
    # The page switch and the progress reached the bus as events, not only as answers.
    for event_type in ("object:state-changed:showing", "object:property-change:accessible-value"):
        wait(f"a {event_type} event of the progress bar",
             lambda: (event_type, Atspi.Role.PROGRESS_BAR) in EVENTS, 30)
    print(f"atspi_check: {len(EVENTS)} events of the window seen")


def phase_start(frame, texts):
    start = wait("Start with the focus", lambda: (
        lambda node: node if node is not None and has(node, Atspi.StateType.FOCUSED) else None)(
            find(frame, Atspi.Role.PUSH_BUTTON, texts["start"])), 60)
    click(start, "Start")
    print("atspi_check: invoked Start")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int)
    parser.add_argument("--title")
    parser.add_argument("--product")
    parser.add_argument("--phase", choices=("install", "start", "product"), required=True)
    args = parser.parse_args()
    language = (os.environ.get("LANGUAGE") or "en")[:2]
    texts = TEXTS.get(language, TEXTS["en"])
    Atspi.init()
    if args.phase == "product":
        if args.title is None:
            parser.error("--phase product needs --title")
        pid = wait(f"the product's window {args.title!r}", lambda: frame_named(args.title), 30)
        print(f"atspi_check: the product's window is on the bus (process {pid})")
        return
    if args.pid is None or (args.title is None) == (args.product is None):
        parser.error("--pid and one of --title and --product are needed")
    title = args.title or texts["title"].replace("PRODUCT", args.product)
    frame = the_window(args.pid, title)
    if args.phase == "install":
        phase_install(frame, texts)
    else:
        phase_start(frame, texts)


if __name__ == "__main__":
    main()
