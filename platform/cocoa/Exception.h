#pragma once
// A Foundation exception: raised by the platform for programming errors (a
// task launched twice, a launch path that is not there). It is not a
// std::exception, as a platform exception object is not one; the host
// boundary catches it as a platform exception.

#include <string>

namespace cocoa {

struct Exception {
    std::string name;    // e.g. "NSInvalidArgumentException"
    std::string reason;  // the text the platform gives
};

} // namespace cocoa
