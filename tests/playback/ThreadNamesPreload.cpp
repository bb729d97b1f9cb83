// Preloaded (LD_PRELOAD) into the native player by a test, with
// THREAD_NAMES_FILE naming a file: every name a thread of the program gives
// itself is written to that file, one a line, before the name is set. SDL
// names each thread it starts this way as the thread begins, before the
// thread's own function runs, so a thread is on record however short its
// life. The program runs as it would without it; a program it starts does
// not get it.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// Opened once before main and left open to the end: threads may name
// themselves while the program's static objects are going.
int record = -1;

__attribute__((constructor)) void OpenRecord() {
    const char* path = std::getenv("THREAD_NAMES_FILE");
    if (path && *path) {
        record = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // No record would read as no thread started.
        if (record < 0) std::abort();
    }
    unsetenv("LD_PRELOAD");
    unsetenv("THREAD_NAMES_FILE");
}

}  // namespace

// SDL finds this by name at run time (dlsym), and so finds this one first.
extern "C" int pthread_setname_np(pthread_t thread, const char* name) {
    using SetName = int (*)(pthread_t, const char*);
    static const SetName real = reinterpret_cast<SetName>(dlsym(RTLD_NEXT, "pthread_setname_np"));
    if (record >= 0) {
        // One write of a whole line: lines from threads naming themselves at
        // the same time never mix (O_APPEND).
        const std::string line = std::string(name) + "\n";
        // A name left off the record would read as a thread never started:
        // the program ends there instead, and the test sees it end badly.
        if (write(record, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    }
    return real ? real(thread, name) : ENOSYS;
}
