#!/usr/bin/python3
# A GTK 3 window for the text insertion tests, on the accessibility bus as GTK puts every
# application there. It holds a menu bar (File, then Edit with Cut, Copy and Paste on
# Ctrl+V), a one-line entry, a multi-line text view and a "pane": a focusable area that
# keeps what is pasted into it but offers no editable text on the bus, as a terminal does.
# Edit > Paste pastes into whichever of the three has the focus.
#
# It prints "READY" once shown with the entry focused, then answers the commands it reads
# from standard input, one JSON array a line:
#   ["focus", WIDGET]                  WIDGET: "entry", "view" or "pane"
#   ["set", WIDGET, TEXT]              the entry's or the view's whole text
#   ["select", WIDGET, START, END]     in characters; START == END puts the caret there
#   ["report"]                         prints {"entry":…, "view":…, "pane":…, "focus":…,
#                                      "changes":{"entry":N, "view":N}} on one line
# Run with /usr/bin/python3: that is the interpreter Debian's GTK bindings are built for.
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


class Client:
    def __init__(self):
        self.window = Gtk.Window(title="gtk insertion target")
        self.window.set_default_size(480, 320)
        self.window.connect("destroy", Gtk.main_quit)
        accel = Gtk.AccelGroup()
        self.window.add_accel_group(accel)

        bar = Gtk.MenuBar()
        file_menu = Gtk.Menu()
        quit_item = Gtk.MenuItem.new_with_mnemonic("_Quit")
        quit_item.connect("activate", lambda _: Gtk.main_quit())
        file_menu.append(quit_item)
        file_item = Gtk.MenuItem.new_with_mnemonic("_File")
        file_item.set_submenu(file_menu)
        bar.append(file_item)

        edit_menu = Gtk.Menu()
        edit_menu.set_accel_group(accel)
        for label, key, handler in (("Cu_t", Gdk.KEY_x, self.cut), ("_Copy", Gdk.KEY_c, self.copy),
                                    ("_Paste", Gdk.KEY_v, self.paste)):
            item = Gtk.MenuItem.new_with_mnemonic(label)
            item.add_accelerator("activate", accel, key, Gdk.ModifierType.CONTROL_MASK, Gtk.AccelFlags.VISIBLE)
            item.connect("activate", handler)
            edit_menu.append(item)
        edit_item = Gtk.MenuItem.new_with_mnemonic("_Edit")
        edit_item.set_submenu(edit_menu)
        bar.append(edit_item)

        self.entry = Gtk.Entry()
        self.view = Gtk.TextView()
        self.view.set_size_request(-1, 100)
        self.pane = Gtk.DrawingArea()
        self.pane.set_can_focus(True)
        self.pane.set_size_request(-1, 60)
        self.pane.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
        self.pane_text = ""
        self.changes = {"entry": 0, "view": 0}
        self.entry.connect("changed", lambda _: self.count("entry"))
        self.view.get_buffer().connect("changed", lambda _: self.count("view"))

        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        box.pack_start(bar, False, False, 0)
        box.pack_start(self.entry, False, False, 0)
        box.pack_start(self.view, True, True, 0)
        box.pack_start(self.pane, False, False, 0)
        self.window.add(box)
        self.window.show_all()
        self.entry.grab_focus()
        self.window.present()

        self.pending = b""
        GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, self.on_input)
        print("READY", flush=True)

    def count(self, name):
        self.changes[name] += 1

    def widget(self, name):
        return {"entry": self.entry, "view": self.view, "pane": self.pane}[name]

    def focused(self):
        focus = self.window.get_focus()
        for name in ("entry", "view", "pane"):
            if focus is self.widget(name):
                return name
        return None

    def view_text(self):
        buffer = self.view.get_buffer()
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)

    def cut(self, _item):
        focus = self.window.get_focus()
        if isinstance(focus, Gtk.Entry):
            focus.cut_clipboard()
        elif isinstance(focus, Gtk.TextView):
            focus.emit("cut-clipboard")

    def copy(self, _item):
        focus = self.window.get_focus()
        if isinstance(focus, Gtk.Entry):
            focus.copy_clipboard()
        elif isinstance(focus, Gtk.TextView):
            focus.emit("copy-clipboard")

    def paste(self, _item):
        focus = self.focused()
        if focus == "entry":
            self.entry.paste_clipboard()
        elif focus == "view":
            self.view.emit("paste-clipboard")
        elif focus == "pane":
            clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
            clipboard.request_text(self.pane_pasted)

    def pane_pasted(self, _clipboard, text):
        if text:
            self.pane_text += text

    def on_input(self, fd, condition):
        chunk = os.read(fd, 65536) if condition & GLib.IO_IN else b""
        if not chunk:
            Gtk.main_quit()
            return False
        self.pending += chunk
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            if line.strip():
                self.run(json.loads(line.decode("utf-8")))
        return True

    def run(self, command):
        verb = command[0]
        if verb == "focus":
            self.widget(command[1]).grab_focus()
        elif verb == "set" and command[1] == "entry":
            self.entry.set_text(command[2])
        elif verb == "set" and command[1] == "view":
            self.view.get_buffer().set_text(command[2])
        elif verb == "select" and command[1] == "entry":
            self.entry.select_region(command[2], command[3])
        elif verb == "select" and command[1] == "view":
            buffer = self.view.get_buffer()
            buffer.select_range(buffer.get_iter_at_offset(command[3]), buffer.get_iter_at_offset(command[2]))
        elif verb == "report":
            report = {"entry": self.entry.get_text(), "view": self.view_text(), "pane": self.pane_text,
                      "focus": self.focused(), "changes": self.changes}
            print(json.dumps(report), flush=True)


if __name__ == "__main__":
    Client()
    Gtk.main()
