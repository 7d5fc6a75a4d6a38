#!/usr/bin/python3
# Answers the desktop portal's screen-share dialog of a GNOME session through the accessibility
# bus, as a user at the screen would: the first monitor of its list is chosen, then the push
# button whose name holds the answer ("Share" or "Cancel") is pressed. Run inside the session (its
# session bus, as its user). With "--look" nothing is pressed: the exit status only says whether
# such a dialog is open now.
#
#   answer-share-dialog.py Share|Cancel [--within SECONDS]    wait for the dialog, then answer it
#   answer-share-dialog.py --look                             0: a dialog is open, 3: none is
#
# Exit status: 0 answered (or, with --look, open); 2 bad arguments; 3 no dialog appeared within
# the wait (or, with --look, none is open); 4 the dialog lacks its list or button, or refused
# the action.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

DIALOG_OWNER = "xdg-desktop-portal-gnome"


def find(node, holds):
    """The first accessible below `node` (itself included, depth first) for which `holds` is true."""
    if node is None:
        return None
    try:
        if holds(node):
            return node
        count = node.get_child_count()
    except GLib.Error:
        return None  # gone while we looked
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except GLib.Error:
            continue
        found = find(child, holds)
        if found is not None:
            return found
    return None


def open_dialog():
    """The share dialog's window, while the portal's back-end shows one; None otherwise."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None or application.get_name() != DIALOG_OWNER:
            continue
        for window_index in range(application.get_child_count()):
            window = application.get_child_at_index(window_index)
            # The window the back-end keeps while no request is open has no push buttons.
            if window is not None and find(window, lambda node: node.get_role() == Atspi.Role.PUSH_BUTTON):
                return window
    return None


def button(dialog, answer):
    return find(
        dialog,
        lambda node: node.get_role() == Atspi.Role.PUSH_BUTTON and answer.lower() in (node.get_name() or "").lower(),
    )


def main(arguments):
    if arguments == ["--look"]:
        return 0 if open_dialog() is not None else 3
    if not arguments or arguments[0] not in ("Share", "Cancel"):
        print("usage: answer-share-dialog.py Share|Cancel [--within SECONDS] | --look", file=sys.stderr)
        return 2
    answer = arguments[0]
    within = 120.0
    if len(arguments) == 3 and arguments[1] == "--within":
        try:
            within = float(arguments[2])
        except ValueError:
            print("answer-share-dialog.py: --within takes a number of seconds", file=sys.stderr)
            return 2
    elif len(arguments) != 1:
        print("usage: answer-share-dialog.py Share|Cancel [--within SECONDS] | --look", file=sys.stderr)
        return 2

    deadline = time.monotonic() + within
    dialog = None
    # The dialog's widgets come onto the bus a moment after its window: wait for the answer's button.
    while True:
        dialog = open_dialog()
        if dialog is not None and button(dialog, answer) is not None:
            break
        if time.monotonic() >= deadline:
            print("answer-share-dialog.py: no share dialog appeared within %g s" % within, file=sys.stderr)
            return 3
        time.sleep(0.5)

    if answer == "Share":
        # Sharing needs a chosen monitor: the first row of the dialog's list.
        monitors = find(dialog, lambda node: node.get_role() == Atspi.Role.LIST)
        if monitors is None or not Atspi.Selection.select_child(monitors, 0):
            print("answer-share-dialog.py: the dialog offers no monitor to choose", file=sys.stderr)
            return 4
    pressed = button(dialog, answer)
    if pressed is None or not Atspi.Action.do_action(pressed, 0):
        print("answer-share-dialog.py: the dialog's %s button cannot be pressed" % answer, file=sys.stderr)
        return 4
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
