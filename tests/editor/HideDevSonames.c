/* Run-time linker audit module that makes a process see the system as a
   machine with only the runtime library packages would: a library asked for
   by a bare unversioned name ("libfoo.so", shipped only by -dev packages) is
   not found. Every bare name asked for is appended to the file named by
   OSTREL_SONAME_LOG, so a test can see what the loader was asked. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

unsigned int la_version (unsigned int version)
{
    return version < LAV_CURRENT ? version : LAV_CURRENT;
}

static int isBareUnversioned (const char* name)
{
    size_t n = strlen (name);
    return strchr (name, '/') == NULL && n > 3 && strcmp (name + n - 3, ".so") == 0;
}

static void logName (const char* name, int hidden)
{
    const char* path = getenv ("OSTREL_SONAME_LOG");
    if (path == NULL || *path == '\0')
        return;

    int fd = open (path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;

    char line[512];
    int len = snprintf (line, sizeof line, "%d %s %s\n", (int) getpid(), hidden ? "hidden" : "asked", name);
    if (len > 0 && (size_t) len < sizeof line)
        (void) write (fd, line, (size_t) len);
    close (fd);
}

char* la_objsearch (const char* name, uintptr_t* cookie, unsigned int flag)
{
    (void) cookie;

    if (flag != LA_SER_ORIG || strchr (name, '/') != NULL)
        return (char*) name;

    int hidden = isBareUnversioned (name);
    logName (name, hidden);
    return hidden ? NULL : (char*) name;
}
