/* Makes the folder of a scale run: N empty files file-0000001 ... in
 * FOLDER (which must exist), one openat(2) each, so that a million files
 * cost seconds of the kernel's time and no process per batch of names.
 * Usage: make_files FOLDER N */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_files FOLDER N\n");
        return 2;
    }
    const int dir = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        perror(argv[1]);
        return 1;
    }
    const long count = atol(argv[2]);
    char name[32];
    for (long i = 1; i <= count; ++i) {
        snprintf(name, sizeof name, "file-%07ld", i);
        const int fd = openat(dir, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            perror(name);
            return 1;
        }
        close(fd);
    }
    return 0;
}
