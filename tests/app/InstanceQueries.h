#pragma once
// Questions the black-box tests ask the running program over its scripting methods.
#include <optional>
#include <string>

#include "base/ChildProcess.h"

namespace app_test {

// Whether a Keep Awake session runs; none when the program did not answer.
inline std::optional<bool> sessionActive() {
    auto run = base::runChild({"dbus-send", "--session", "--print-reply", "--dest=com.corvantis.larkspin",
                               "/com/corvantis/larkspin", "com.corvantis.larkspin.Instance.SessionActive"});
    if (run.out.find("boolean true") != std::string::npos) return true;
    if (run.out.find("boolean false") != std::string::npos) return false;
    return std::nullopt;
}

}  // namespace app_test
