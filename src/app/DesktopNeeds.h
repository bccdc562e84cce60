#pragma once
// The desktop taken apart: what each subsystem's runtime is given of it, one function per
// subsystem, all of the same shape. The program's assembly builds its runtimes through these,
// and so do the wiring tests, the tests that want a runtime on the simulated desktop and the
// benchmarks. What is not the desktop's (queues, paths, the executable, inline queues for
// tests) the caller sets on the result.
namespace base {
class Scheduler;
class Defaults;
}  // namespace base
namespace platform {
struct Desktop;
}
namespace keyboard {
struct KeyboardNeeds;
}
namespace awake {
struct AwakeNeeds;
}
namespace snapping {
struct SnappingNeeds;
}
namespace switcher {
struct SwitcherNeeds;
}
namespace clipboard {
struct ClipboardNeeds;
}
namespace speech {
struct SpeechNeeds;
}
namespace tools {
struct DisplayNeeds;
}
namespace palette {
struct PaletteNeeds;
}
namespace dictation {
struct DictationRuntimeNeeds;
}

namespace app {

keyboard::KeyboardNeeds keyboardNeeds(base::Scheduler& scheduler, base::Defaults& defaults,
                                      const platform::Desktop& desktop);
awake::AwakeNeeds awakeNeeds(base::Scheduler& scheduler, base::Defaults& defaults, const platform::Desktop& desktop);
snapping::SnappingNeeds snappingNeeds(base::Scheduler& scheduler, base::Defaults& defaults,
                                      const platform::Desktop& desktop);
switcher::SwitcherNeeds switcherNeeds(base::Scheduler& scheduler, base::Defaults& defaults,
                                      const platform::Desktop& desktop);
clipboard::ClipboardNeeds clipboardNeeds(base::Scheduler& scheduler, base::Defaults& defaults,
                                         const platform::Desktop& desktop);
palette::PaletteNeeds paletteNeeds(base::Scheduler& scheduler, const platform::Desktop& desktop);
// Without the executable the workers run as (the speech executable).
speech::SpeechNeeds speechNeeds(base::Scheduler& scheduler, base::Defaults& defaults, const platform::Desktop& desktop);
tools::DisplayNeeds displayNeeds(base::Scheduler& scheduler, base::Defaults& defaults, const platform::Desktop& desktop);
// Without the speech client (the speech runtime's).
dictation::DictationRuntimeNeeds dictationNeeds(base::Scheduler& scheduler, base::Defaults& defaults,
                                                const platform::Desktop& desktop);

}  // namespace app
