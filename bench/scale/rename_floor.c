/* The floor of a one-rule rename job: every entry of FOLDER whose name
 * starts with FROM is renamed to TO plus the rest of its name, one
 * renameat(2) each, nothing checked or journalled. Usage:
 * rename_floor FOLDER FROM TO */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: rename_floor FOLDER FROM TO\n");
        return 2;
    }
    DIR* dir = opendir(argv[1]);
    if (!dir) {
        perror(argv[1]);
        return 1;
    }
    const int fd = dirfd(dir);
    const size_t fromLength = strlen(argv[2]);
    /* The names first: renaming while reading the folder could meet a new
     * name again. */
    size_t count = 0, room = 1024;
    char** names = malloc(room * sizeof *names);
    for (struct dirent* e; (e = readdir(dir)) != NULL;) {
        if (strncmp(e->d_name, argv[2], fromLength) != 0) continue;
        if (count == room) names = realloc(names, (room *= 2) * sizeof *names);
        names[count++] = strdup(e->d_name);
    }
    char target[4096];
    for (size_t i = 0; i < count; ++i) {
        snprintf(target, sizeof target, "%s%s", argv[3], names[i] + fromLength);
        if (renameat(fd, names[i], fd, target) != 0) perror(names[i]);
    }
    closedir(dir);
    return 0;
}
