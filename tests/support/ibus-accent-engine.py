# An input method for the tests: "a" starts (or grows) a composition shown as "á?", space
# commits it as "á", Esc drops it, Return passes through to the application and leaves the
# composition as it is (as some input methods do); with nothing composed every key passes
# through untouched.
# It registers itself with the ibus daemon at IBUS_ADDRESS, makes itself the engine of every
# input context, prints "ready" (and "focus-in" as a field takes the keyboard) and serves
# until the daemon goes away.
import sys

import gi

gi.require_version("IBus", "1.0")
from gi.repository import GLib, GObject, IBus  # noqa: E402

NAME = "brisklet-accent"


class AccentEngine(IBus.Engine):
    __gtype_name__ = "BriskletAccentEngine"

    def __init__(self):
        super().__init__()
        self.composed = ""

    def show(self):
        text = self.composed + "?" if self.composed else ""
        self.update_preedit_text(IBus.Text.new_from_string(text), len(text), bool(text))

    def do_process_key_event(self, keyval, keycode, state):
        if state & IBus.ModifierType.RELEASE_MASK:
            return bool(self.composed)
        if state & (IBus.ModifierType.CONTROL_MASK | IBus.ModifierType.MOD1_MASK):
            return False
        if keyval == IBus.KEY_a:
            self.composed += "á"
            self.show()
            return True
        if not self.composed:
            return False
        if keyval == IBus.KEY_space:
            text, self.composed = self.composed, ""
            self.show()
            self.commit_text(IBus.Text.new_from_string(text))
        elif keyval == IBus.KEY_Escape:
            self.composed = ""
            self.show()
        elif keyval == IBus.KEY_Return:
            return False
        # Every other key belongs to the composition while there is one.
        return True

    # Said on standard output: the tests wait for a field to be ready before they type.
    def do_focus_in(self):
        print("focus-in", flush=True)

    def do_focus_out(self):
        self.composed = ""
        self.show()

    def do_reset(self):
        self.composed = ""
        self.show()


def main():
    IBus.init()
    bus = IBus.Bus()
    if not bus.is_connected():
        print("no ibus daemon at IBUS_ADDRESS", file=sys.stderr)
        return 1
    loop = GLib.MainLoop()
    bus.connect("disconnected", lambda *_: loop.quit())
    factory = IBus.Factory.new(bus.get_connection())
    factory.add_engine(NAME, GObject.type_from_name("BriskletAccentEngine"))
    component = IBus.Component.new("org.brisklet.AccentTest", "Test input method", "1.0", "MIT", "Brisklet", "",
                                   "", "")
    component.add_engine(IBus.EngineDesc.new(NAME, "Accent test", "Test input method", "en", "MIT", "Brisklet", "",
                                             "us"))
    if not bus.register_component(component):
        print("the daemon refused the engine", file=sys.stderr)
        return 1
    status = []

    # Asynchronously: the daemon asks this process's factory for the engine before it answers.
    def switched(source, result):
        try:
            ok = source.set_global_engine_async_finish(result)
        except GLib.Error as error:
            print(f"the daemon did not switch to the engine: {error.message}", file=sys.stderr)
            ok = False
        if ok:
            print("ready", flush=True)
        else:
            status.append(1)
            loop.quit()

    bus.set_global_engine_async(NAME, -1, None, switched)
    loop.run()
    return status[0] if status else 0


if __name__ == "__main__":
    sys.exit(main())
