// Preloaded (LD_PRELOAD) into a program a test runs: a crash writes one line to standard error naming
// the file whose code made it ("crash_site: signal 11 in /usr/lib/.../libGLX_mesa.so.0"), and the
// program then dies of the same signal as it would have. A test can so tell a crash inside a library it
// does not own from one in the program. Only async-signal-safe calls: the crash may come with any lock
// held, the loader's too, so the file is looked up in /proc/self/maps rather than through dladdr.
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
#include <ucontext.h>
#include <unistd.h>

namespace {

void write_text(const char* text) {
    size_t length = 0;
    while (text[length])
        ++length;
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= size_t(written);
    }
}

uintptr_t hex_value(const char*& at) {
    uintptr_t value = 0;
    for (;; ++at) {
        const char c = *at;
        if (c >= '0' && c <= '9')
            value = value * 16 + uintptr_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + uintptr_t(c - 'a' + 10);
        else
            return value;
    }
}

// The path of the mapping that holds address, copied into path; "an unnamed mapping" or "no mapping".
void mapping_of(uintptr_t address, char* path, size_t size) {
    const char none[] = "no mapping";
    for (size_t k = 0; k < sizeof none; ++k)
        path[k] = none[k];
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char line[1024];
    size_t used = 0;
    bool done = false;
    while (!done) {
        const ssize_t got = read(fd, line + used, sizeof line - 1 - used);
        if (got <= 0) break;
        used += size_t(got);
        line[used] = 0;
        // Every whole line read so far: "start-end perms offset dev inode   path".
        size_t begin = 0;
        for (size_t end = 0; end < used && !done; ++end) {
            if (line[end] != '\n') continue;
            line[end] = 0;
            const char* at = line + begin;
            const uintptr_t start = hex_value(at);
            ++at;
            const uintptr_t stop = hex_value(at);
            if (address >= start && address < stop) {
                const char* name = at;
                for (int field = 0; field < 4 && *name; ++field) { // perms, offset, dev, inode
                    while (*name == ' ')
                        ++name;
                    while (*name && *name != ' ')
                        ++name;
                }
                while (*name == ' ')
                    ++name;
                if (!*name) name = "an unnamed mapping";
                size_t k = 0;
                for (; name[k] && k + 1 < size; ++k)
                    path[k] = name[k];
                path[k] = 0;
                done = true;
            }
            begin = end + 1;
        }
        // A line longer than the buffer is dropped; the rest of the file still counts.
        if (begin == 0 && used == sizeof line - 1) begin = used;
        for (size_t k = begin; k < used; ++k)
            line[k - begin] = line[k];
        used -= begin;
    }
    close(fd);
}

void on_crash(int signal_number, siginfo_t*, void* context) {
    uintptr_t address = 0;
#if defined(__x86_64__)
    address = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    address = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
#endif
    char path[512];
    mapping_of(address, path, sizeof path);
    char number[4] = {char('0' + signal_number / 10 % 10), char('0' + signal_number % 10), 0, 0};
    write_text("crash_site: signal ");
    write_text(number[0] == '0' ? number + 1 : number);
    write_text(" in ");
    write_text(path);
    write_text("\n");
    // The handler went back to the default on entry (SA_RESETHAND): the faulting instruction runs again
    // on return and ends the program by the signal itself.
}

__attribute__((constructor)) void install_crash_report() {
    struct sigaction action {};
    action.sa_sigaction = on_crash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL})
        sigaction(signal_number, &action, nullptr);
}

} // namespace
