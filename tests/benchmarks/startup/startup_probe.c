/* Starts a program and reports, on one line, the time from its start to the first map of a
 * top-level window on the X display, its resident memory then and after a settle time, and the
 * number of shared objects it had mapped after settling. Then ends it.
 *
 *   startup_probe SETTLE_MS PROGRAM [ARGUMENT ...]
 *   -> map_ms=… rss_map_kib=… rss_settled_kib=… libraries=…
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static long rss_kib(pid_t pid) {
  char path[64], line[256];
  long value = -1;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *file = fopen(path, "r");
  if (!file) return -1;
  while (fgets(line, sizeof line, file))
    if (strncmp(line, "VmRSS:", 6) == 0) value = strtol(line + 6, NULL, 10);
  fclose(file);
  return value;
}

/* Distinct shared objects among the process's mappings. */
static int libraries(pid_t pid) {
  char path[64], line[4096], seen[512][256];
  int count = 0;
  snprintf(path, sizeof path, "/proc/%d/maps", (int)pid);
  FILE *file = fopen(path, "r");
  if (!file) return -1;
  while (fgets(line, sizeof line, file)) {
    char *name = strchr(line, '/');
    if (!name || !strstr(name, ".so")) continue;
    name[strcspn(name, "\n")] = 0;
    int known = 0;
    for (int i = 0; i < count && !known; ++i) known = strncmp(seen[i], name, 255) == 0;
    if (!known && count < 512) {
      strncpy(seen[count], name, 255);
      seen[count][255] = 0;
      ++count;
    }
  }
  fclose(file);
  return count;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: startup_probe SETTLE_MS PROGRAM [ARGUMENT ...]\n");
    return 2;
  }
  const int settle = atoi(argv[1]);
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "startup_probe: no X display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  const double start = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  double mapped = -1;
  const int fd = ConnectionNumber(display);
  while (mapped < 0 && now_ms() - start < 30000) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect) {
        mapped = now_ms();
        break;
      }
    }
    if (mapped >= 0) break;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval wait = {0, 100000};
    select(fd + 1, &set, NULL, NULL, &wait);
  }
  const long rssMap = rss_kib(child);
  usleep((useconds_t)settle * 1000);
  const long rssSettled = rss_kib(child);
  const int libs = libraries(child);
  kill(child, SIGTERM);
  int status = 0;
  for (int i = 0; i < 50 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(100000);
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  if (mapped < 0) {
    fprintf(stderr, "startup_probe: no window within 30 s\n");
    return 1;
  }
  printf("map_ms=%.1f rss_map_kib=%ld rss_settled_kib=%ld libraries=%d\n", mapped - start, rssMap, rssSettled, libs);
  return 0;
}
