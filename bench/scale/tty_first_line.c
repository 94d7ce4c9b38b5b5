/* Runs a command with its standard input, output and error on a new
 * pseudo-terminal of 120 columns and 40 rows, as a user's terminal would
 * hold it, and reads everything it writes. Prints one line:
 *   FIRST TOTAL PEAK STATUS
 * FIRST: seconds from the start until the first complete line after the
 * preview table's header line (the one holding "old name" and "new name")
 * arrived, "-" if none did; TOTAL: seconds until the command had ended;
 * PEAK: its maximum resident set in kilobytes (wait4's ru_maxrss); STATUS:
 * its exit status (128 + N for signal N). Progress lines ("\r...", no line
 * break of their own) end up in front of the next line and change nothing.
 * Usage: tty_first_line CMD [ARG...] */
#include <errno.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: tty_first_line CMD [ARG...]\n");
        return 2;
    }
    struct winsize size = {.ws_row = 40, .ws_col = 120};
    int master;
    const double start = Now();
    const pid_t pid = forkpty(&master, NULL, NULL, &size);
    if (pid < 0) {
        perror("forkpty");
        return 1;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    /* The current line, kept only while the first row is awaited; a long
     * line keeps its first part, which is where the header's words are. */
    char line[4096];
    size_t length = 0;
    int header = 0;
    double first = -1;
    static char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; /* EIO once the command and its children have closed the terminal */
        for (ssize_t i = 0; first < 0 && i < got; ++i) {
            if (buffer[i] != '\n') {
                if (length < sizeof line - 1) line[length++] = buffer[i];
                continue;
            }
            line[length] = '\0';
            length = 0;
            if (header)
                first = Now() - start;
            else if (strstr(line, "old name") && strstr(line, "new name"))
                header = 1;
        }
    }
    int status;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) {
            perror("wait4");
            return 1;
        }
    const double total = Now() - start;
    close(master);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (first < 0)
        printf("- %.3f %ld %d\n", total, usage.ru_maxrss, code);
    else
        printf("%.3f %.3f %ld %d\n", first, total, usage.ru_maxrss, code);
    return 0;
}
