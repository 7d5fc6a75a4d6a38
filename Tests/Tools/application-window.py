#!/usr/bin/python3
# Shows one GTK 3 window of known words, laid out as a desktop application lays them out or as a
# page of prose, in the light or the dark theme, for the tests that measure how many of a
# window's words the capture road keeps. The window's content comes as one JSON object on the
# command line:
#
#   {"kind": "application", "title": ..., "subtitle": ..., "headerButtons": [...],
#    "tabs": [...], "rows": [...], "selected": N, "buttons": [...], "status": ...}
#   {"kind": "page", "title": ..., "lines": [...]}
#   {"kind": "hidden", "title": ..., "tabs": [{"label": ..., "lines": [...]}, ...],
#    "expander": {"label": ..., "lines": [...]}, "scrolled": [...], "offEdge": [...], "document": [...]}
#
#   {"kind": "drawing", "title": ..., "line": ..., "late": WORD}
#   {"kind": "editor", "title": ..., "lines": [...]}
#
# "editor" is a text view holding the lines, with the keyboard and its caret blinking (without
# the toolkit's usual stop after ten idle seconds) at the end of the first line.
# "drawing" draws its line in a monospace font as a terminal does, but at first without the
# first letter of WORD, as a window caught while it draws; once a line is read from standard
# input it draws that letter too and prints "finished".
#
# "hidden" holds text that is in the window but not on the screen: the pages of a notebook
# behind its first one, a collapsed expander's content, and the rows of a scrolled list (and the
# lines of a scrolled text view) below the part that shows, and text laid out past the window's
# right edge. Every part is optional.
#
# Any kind may carry "application": the name the program gives itself (its process's program
# name, its window class and its name on the accessibility bus), as a password manager's does.
#
#   application-window.py CONTENT [--dark] [--x X --y Y --width W --height H]
#
# A moment after the window is mapped it prints "shown" on standard output; it runs until killed.
import argparse
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def button(label, style=None):
    widget = Gtk.Button(label=label)
    if style:
        widget.get_style_context().add_class(style)
    return widget


def application(window, content):
    header = Gtk.HeaderBar()
    header.set_title(content["title"])
    if content.get("subtitle"):
        header.set_subtitle(content["subtitle"])
    header.set_show_close_button(True)
    header_buttons = content.get("headerButtons", [])
    if header_buttons:
        header.pack_start(button(header_buttons[0]))
    for label in header_buttons[1:]:
        header.pack_end(button(label))
    window.set_titlebar(header)

    body = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=12)
    body.set_border_width(18)
    if content.get("tabs"):
        stack = Gtk.Stack()
        for index, tab in enumerate(content["tabs"]):
            stack.add_titled(Gtk.Box(), "page%d" % index, tab)
        switcher = Gtk.StackSwitcher()
        switcher.set_stack(stack)
        switcher.set_halign(Gtk.Align.CENTER)
        body.pack_start(switcher, False, False, 0)
        body.pack_start(stack, False, False, 0)

    rows = Gtk.ListBox()
    rows.set_selection_mode(Gtk.SelectionMode.SINGLE)
    for text in content["rows"]:
        label = Gtk.Label(label=text, xalign=0)
        label.set_margin_start(10)
        label.set_margin_top(8)
        label.set_margin_bottom(8)
        rows.add(label)
    frame = Gtk.Frame()
    frame.add(rows)
    body.pack_start(frame, False, False, 0)

    actions = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=8)
    labels = content.get("buttons", [])
    for index, label in enumerate(labels):
        # The last button is the window's main action, drawn in the accent colour.
        actions.pack_start(button(label, "suggested-action" if index == len(labels) - 1 else None), False, False, 0)
    body.pack_start(actions, False, False, 0)
    if content.get("status"):
        body.pack_start(Gtk.Label(label=content["status"], xalign=0), False, False, 0)
    window.add(body)
    window.show_all()
    selected = rows.get_row_at_index(content.get("selected", 0))
    if selected is not None:
        rows.select_row(selected)


def page(window, content):
    window.set_title(content["title"])
    text = Gtk.Label(label="\n".join(content["lines"]), xalign=0, yalign=0)
    text.set_margin_start(24)
    text.set_margin_top(24)
    window.add(text)
    window.show_all()


def scrolled_part(child):
    """`child` in a part 90 pixels high, scrolled to its top: what lies below does not show."""
    scrolled = Gtk.ScrolledWindow()
    scrolled.set_policy(Gtk.PolicyType.NEVER, Gtk.PolicyType.AUTOMATIC)
    scrolled.set_min_content_height(90)
    scrolled.set_max_content_height(90)
    scrolled.add(child)
    return scrolled


def hidden(window, content):
    window.set_title(content["title"])
    body = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=12)
    body.set_border_width(18)
    if content.get("tabs"):
        notebook = Gtk.Notebook()
        for tab in content["tabs"]:
            text = Gtk.Label(label="\n".join(tab["lines"]), xalign=0, yalign=0)
            text.set_margin_start(12)
            text.set_margin_top(12)
            notebook.append_page(text, Gtk.Label(label=tab["label"]))
        body.pack_start(notebook, False, False, 0)
    if content.get("expander"):
        expander = Gtk.Expander(label=content["expander"]["label"])
        expander.add(Gtk.Label(label="\n".join(content["expander"]["lines"]), xalign=0))
        body.pack_start(expander, False, False, 0)
    if content.get("scrolled"):
        rows = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        for line in content["scrolled"]:
            rows.pack_start(Gtk.Label(label=line, xalign=0), False, False, 0)
        body.pack_start(scrolled_part(rows), False, False, 0)
    if content.get("offEdge"):
        # Laid out past the window's right edge: mapped and showing as far as the toolkit's
        # states go, yet outside the window.
        layout = Gtk.Layout()
        layout.set_size_request(-1, 30)
        layout.put(Gtk.Label(label="\n".join(content["offEdge"])), 2400, 4)
        body.pack_start(layout, False, False, 0)
    if content.get("document"):
        view = Gtk.TextView()
        view.set_editable(False)
        view.get_buffer().set_text("\n".join(content["document"]))
        body.pack_start(scrolled_part(view), False, False, 0)
    window.add(body)
    window.show_all()


def drawing(window, content):
    window.set_title(content["title"])
    line = content["line"]
    late_from = line.index(content["late"])
    # Monospace, so that the line without the letter keeps every other letter in its place.
    unfinished = line[:late_from] + " " + line[late_from + 1:]
    label = Gtk.Label(xalign=0, yalign=0)
    label.set_margin_start(16)
    label.set_margin_top(16)

    def show(text):
        label.set_markup('<span font="DejaVu Sans Mono 16" foreground="#1a1a1a">%s</span>' % GLib.markup_escape_text(text))

    show(unfinished)
    box = Gtk.EventBox()
    box.override_background_color(Gtk.StateFlags.NORMAL, Gdk.RGBA(1, 1, 1, 1))
    box.add(label)
    window.add(box)
    window.show_all()

    def finish(channel, condition):
        channel.readline()
        show(line)

        def told():
            print("finished", flush=True)
            return False

        GLib.timeout_add(300, told)
        return False

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN, finish)


def editor(window, content):
    window.set_title(content["title"])
    Gtk.Settings.get_default().set_property("gtk-cursor-blink-timeout", 3600)
    view = Gtk.TextView()
    view.set_left_margin(24)
    view.set_top_margin(24)
    buffer = view.get_buffer()
    buffer.set_text("\n".join(content["lines"]))
    end = buffer.get_iter_at_line(0)
    end.forward_to_line_end()
    buffer.place_cursor(end)
    window.add(view)
    window.show_all()
    view.grab_focus()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("content")
    parser.add_argument("--dark", action="store_true")
    parser.add_argument("--x", type=int, default=100)
    parser.add_argument("--y", type=int, default=80)
    parser.add_argument("--width", type=int, default=900)
    parser.add_argument("--height", type=int, default=640)
    arguments = parser.parse_args()
    content = json.loads(arguments.content)
    if "application" in content:
        GLib.set_prgname(content["application"])
        GLib.set_application_name(content["application"])

    Gtk.Settings.get_default().set_property("gtk-application-prefer-dark-theme", arguments.dark)
    window = Gtk.Window()
    window.connect("destroy", Gtk.main_quit)
    window.set_default_size(arguments.width, arguments.height)
    window.move(arguments.x, arguments.y)
    if content["kind"] == "application":
        application(window, content)
    elif content["kind"] == "hidden":
        hidden(window, content)
    elif content["kind"] == "drawing":
        drawing(window, content)
    elif content["kind"] == "editor":
        editor(window, content)
    else:
        page(window, content)

    def mapped(*_):
        # Told a moment after the window is mapped, once its first frames have been drawn.
        GLib.timeout_add(500, lambda: print("shown", flush=True) and False)
        window.disconnect(handler)

    handler = window.connect_after("map-event", mapped)
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
