#pragma once
// System libraries loaded the first time a part of the desktop needs them rather than with
// the program. libpulse, libcanberra and libsecret bring some twenty libraries more (audio
// codecs, systemd's client and its compressors, a crypto library), whose loading every start
// of the tray program paid for, while most starts never talk to the sound server, play a
// sound or read a key.
//
// A library's functions are a table of pointers of the types its header declares
// (`PulseFunctions`, ...), filled in by name on first use; callers name them through it.

namespace platform::linux_desktop {

class LateLibrary {
public:
    // Opens the library by its soname; it stays loaded for the life of the process.
    explicit LateLibrary(const char* soname);

    // The address of `name`, or null (logged) when the library or the name is missing.
    void* symbol(const char* name) const;

private:
    const char* soname_;
    void* handle_;
};

// The table of `soname`'s functions, filled in by `fill` on the first call (once per table
// type for the life of the process).
template <typename Table>
const Table& lateTable(const char* soname, void (*fill)(Table&, const LateLibrary&)) {
    static const Table table = [&] {
        Table filled;
        fill(filled, LateLibrary(soname));
        return filled;
    }();
    return table;
}

}  // namespace platform::linux_desktop

// A member of a table: a pointer of the listed function's declared type.
#define BRISKLET_LATE_SLOT(name) decltype(&::name) name = nullptr;
// Fills in a member of `table` from `library` (the arguments of a `lateTable` fill), and
// clears `table.loaded` when it is missing.
#define BRISKLET_LATE_LOAD(name)                                                     \
    table.name = reinterpret_cast<decltype(table.name)>(library.symbol(#name)); \
    table.loaded = table.loaded && table.name != nullptr;
