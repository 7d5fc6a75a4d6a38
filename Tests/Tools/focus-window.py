#!/usr/bin/python3
# Shows one GTK 3 window holding a line of large black words on white, and notes in a file
# whether the desktop has given it the focus, for the tests that watch another program's window
# come and go in front of it: "active" or "inactive", one line per change, the first as soon as
# the window is mapped. What is typed into it is added to its words.
#
#   focus-window.py WORDS STATE-FILE
#
# It runs until killed.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    words, state_file = sys.argv[1], sys.argv[2]
    window = Gtk.Window(title="Words")
    window.connect("destroy", Gtk.main_quit)
    window.set_default_size(900, 300)
    label = Gtk.Label()
    shown = [words]

    def show():
        label.set_markup('<span font="DejaVu Sans 40" foreground="black">%s</span>' % GLib.markup_escape_text(shown[0]))

    show()
    box = Gtk.EventBox()
    box.override_background_color(Gtk.StateFlags.NORMAL, Gdk.RGBA(1, 1, 1, 1))
    box.add(label)
    window.add(box)

    def note(*_):
        if not window.get_mapped():
            return
        with open(state_file, "a") as state:
            state.write("active\n" if window.is_active() else "inactive\n")

    def typed(_, event):
        character = chr(Gdk.keyval_to_unicode(event.keyval) or 0)
        if character.isprintable():
            shown[0] += character
            show()
        return False

    window.connect("key-press-event", typed)
    window.connect("notify::is-active", note)
    window.connect_after("map-event", note)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
