// Preloaded into a test to take the disk as a power cut would leave it at a commit's end.
// When a "-journal" file is deleted, the database file and that journal are copied to
// $HALVEK_CUT_DIR/db and $HALVEK_CUT_DIR/db-journal: until its folder is synced, the deletion
// may not be on disk. A sync of a folder after that drops the journal's copy, as the deletion
// is then lasting. The folder then holds what a reboot would find.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int deletion_pending;

static int real_unlink(const char* path) {
  static int (*real)(const char*);
  if (!real) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  return real(path);
}

static int copy_file(const char* from, const char* to) {
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    close(in);
    return -1;
  }
  char buf[65536];
  ssize_t n;
  int rc = 0;
  while ((n = read(in, buf, sizeof buf)) > 0)
    if (write(out, buf, (size_t)n) != n) rc = -1;
  if (n < 0) rc = -1;
  close(in);
  close(out);
  return rc;
}

static void cut_path(char* out, const char* name) {
  const char* dir = getenv("HALVEK_CUT_DIR");
  snprintf(out, PATH_MAX, "%s/%s", dir ? dir : ".", name);
}

static void take_copies(const char* journal) {
  static const char suffix[] = "-journal";
  const size_t len = strlen(journal);
  if (getenv("HALVEK_CUT_DIR") == NULL || len <= sizeof suffix - 1 ||
      strcmp(journal + len - (sizeof suffix - 1), suffix) != 0)
    return;
  char db[PATH_MAX], to[PATH_MAX];
  if (len - (sizeof suffix - 1) >= sizeof db) return;
  memcpy(db, journal, len - (sizeof suffix - 1));
  db[len - (sizeof suffix - 1)] = '\0';
  const int saved = errno;
  cut_path(to, "db");
  if (copy_file(db, to) != 0) abort();
  cut_path(to, "db-journal");
  if (copy_file(journal, to) != 0) abort();
  deletion_pending = 1;
  errno = saved;
}

static void folder_synced(int fd, int rc) {
  struct stat st;
  if (rc != 0 || !deletion_pending || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const int saved = errno;
  char to[PATH_MAX];
  cut_path(to, "db-journal");
  real_unlink(to);
  deletion_pending = 0;
  errno = saved;
}

int unlink(const char* path) {
  take_copies(path);
  return real_unlink(path);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  const int rc = real(fd);
  folder_synced(fd, rc);
  return rc;
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  const int rc = real(fd);
  folder_synced(fd, rc);
  return rc;
}
