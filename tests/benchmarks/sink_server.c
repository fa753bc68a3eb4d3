/* A keep-alive HTTP/1.1 sink on 127.0.0.1 for the transfer benchmarks, independent of the
 * project's own server: it reads and discards request bodies (Content-Length or chunked, with
 * "Expect: 100-continue"), answers 200 with a short JSON, and serves one file for downloads
 * (GET /download, with sendfile, a fixed ETag and "Range: bytes=N-"; a POST to a report action
 * "report_actions.php" gets the same file as a PDF). One thread per connection;
 * TCP_NODELAY on every socket.
 *
 *   sink_server [download-file]
 *
 * Prints the port on the first line of standard output. Ends by itself after 120 s without a
 * connection, after an hour at most, or when standard input is closed (its parent went away).
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kBufferSize = 1 << 20, kMaxHead = 64 * 1024, kIdleSeconds = 120, kLifetimeSeconds = 3600 };

static const char *g_download_path;
static atomic_long g_last_activity;
static atomic_int g_connections;

static long now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long)ts.tv_sec;
}

struct connection {
  int fd;
  char *buffer;
  size_t start; /* unread bytes are buffer[start, end) */
  size_t end;
};

static int send_all(int fd, const char *data, size_t length) {
  while (length > 0) {
    ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return -1;
    data += sent;
    length -= (size_t)sent;
  }
  return 0;
}

/* Makes sure at least one unread byte is buffered; 0 at the end of the connection. */
static int fill(struct connection *c) {
  if (c->start < c->end) return 1;
  c->start = c->end = 0;
  for (;;) {
    ssize_t got = recv(c->fd, c->buffer, kBufferSize, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    c->end = (size_t)got;
    atomic_store(&g_last_activity, now_seconds());
    return 1;
  }
}

/* Reads one line (up to CRLF or LF) into `line`; -1 at the end of the connection or when too long. */
static int read_line(struct connection *c, char *line, size_t capacity) {
  size_t length = 0;
  for (;;) {
    if (!fill(c)) return -1;
    char ch = c->buffer[c->start++];
    if (ch == '\n') {
      if (length > 0 && line[length - 1] == '\r') --length;
      line[length] = '\0';
      return (int)length;
    }
    if (length + 1 >= capacity) return -1;
    line[length++] = ch;
  }
}

static int discard(struct connection *c, unsigned long long count) {
  while (count > 0) {
    if (!fill(c)) return -1;
    size_t available = c->end - c->start;
    size_t take = available < count ? available : (size_t)count;
    c->start += take;
    count -= take;
  }
  return 0;
}

static int serve_download(int fd, long long from, const char *type) {
  int file = g_download_path ? open(g_download_path, O_RDONLY) : -1;
  if (file < 0) {
    static const char missing[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    return send_all(fd, missing, sizeof missing - 1);
  }
  struct stat info;
  fstat(file, &info);
  char head[512];
  int length;
  if (from > 0 && from < (long long)info.st_size) {
    length = snprintf(head, sizeof head,
                      "HTTP/1.1 206 Partial Content\r\nContent-Type: %s\r\nETag: \"sink-%lld\"\r\n"
                      "Content-Range: bytes %lld-%lld/%lld\r\nContent-Length: %lld\r\n\r\n",
                      type, (long long)info.st_size, from, (long long)info.st_size - 1, (long long)info.st_size,
                      (long long)info.st_size - from);
  } else {
    from = 0;
    length = snprintf(head, sizeof head,
                      "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nETag: \"sink-%lld\"\r\n"
                      "Content-Length: %lld\r\n\r\n",
                      type, (long long)info.st_size, (long long)info.st_size);
  }
  int result = send_all(fd, head, (size_t)length);
  off_t offset = (off_t)from;
  while (result == 0 && offset < info.st_size) {
    ssize_t sent = sendfile(fd, file, &offset, (size_t)(info.st_size - offset));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) result = -1;
  }
  close(file);
  return result;
}

/* The resumable upload steps of the upload queue benchmark: a small URL-encoded POST to
 * ".../upload_file.php" whose "action" is one of the session steps gets the answer that step needs
 * (every chunk missing at the start, a completed file at the end); the chunks themselves are plain
 * sink requests. GET ".../get_upload_history.php" answers an empty history. */
enum { kMaxStepForm = 64 * 1024 };

static int read_exact(struct connection *c, char *out, size_t count) {
  while (count > 0) {
    if (!fill(c)) return -1;
    size_t available = c->end - c->start;
    size_t take = available < count ? available : count;
    memcpy(out, c->buffer + c->start, take);
    c->start += take;
    out += take;
    count -= take;
  }
  return 0;
}

static long long form_number(const char *form, const char *key, long long fallback) {
  size_t length = strlen(key);
  for (const char *at = form; (at = strstr(at, key)) != NULL; at += length) {
    if ((at == form || at[-1] == '&') && at[length] == '=') return strtoll(at + length + 1, NULL, 10);
  }
  return fallback;
}

static int send_json_answer(int fd, const char *body, size_t body_length, int keep_alive) {
  char head[256];
  int head_length = snprintf(head, sizeof head,
                             "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                             "Content-Length: %zu\r\n%s\r\n",
                             body_length, keep_alive ? "" : "Connection: close\r\n");
  if (send_all(fd, head, (size_t)head_length) != 0) return -1;
  return send_all(fd, body, body_length);
}

/* 1 when the form was an upload session step and has been answered, 0 when it was not, -1 on failure. */
static int serve_upload_step(int fd, const char *form, int keep_alive) {
  if (strstr(form, "action=upload_session_start")) {
    long long size = form_number(form, "file_size", 0);
    long long chunk = form_number(form, "chunk_size", 1048576);
    if (chunk < 1) chunk = 1048576;
    long long count = size > 0 ? (size + chunk - 1) / chunk : 0;
    size_t capacity = 256 + (size_t)count * 21;
    char *body = malloc(capacity);
    if (!body) return -1;
    size_t length = (size_t)snprintf(body, capacity,
                                     "{\"status\":\"ok\",\"data\":{\"uploadSession\":{\"chunkSize\":%lld,"
                                     "\"uploadedBytes\":0,\"missingChunks\":[", chunk);
    for (long long i = 0; i < count; ++i) length += (size_t)snprintf(body + length, capacity - length, i ? ",%lld" : "%lld", i);
    length += (size_t)snprintf(body + length, capacity - length, "]}}}");
    int result = send_json_answer(fd, body, length, keep_alive);
    free(body);
    return result == 0 ? 1 : -1;
  }
  if (strstr(form, "action=upload_session_complete")) {
    static const char done[] =
        "{\"status\":\"ok\",\"data\":{\"newFile\":{\"id\":1,\"name\":\"bench.bin\",\"processingStatus\":\"completed\"}}}";
    return send_json_answer(fd, done, sizeof done - 1, keep_alive) == 0 ? 1 : -1;
  }
  if (strstr(form, "action=upload_session_cancel")) {
    static const char cancelled[] = "{\"status\":\"ok\",\"data\":{}}";
    return send_json_answer(fd, cancelled, sizeof cancelled - 1, keep_alive) == 0 ? 1 : -1;
  }
  return 0;
}

/* One request: its head, its body discarded, the answer. 0 to go on, -1 to close. */
static int serve_request(struct connection *c) {
  char line[kMaxHead];
  int length;
  do {
    length = read_line(c, line, sizeof line);
  } while (length == 0); /* blank lines between requests */
  if (length < 0) return -1;
  char method[16] = {0};
  char target[4096] = {0};
  char version[16] = {0};
  if (sscanf(line, "%15s %4095s %15s", method, target, version) != 3) return -1;
  int keep_alive = strcmp(version, "HTTP/1.1") == 0;
  unsigned long long content_length = 0;
  int chunked = 0;
  int expect_continue = 0;
  long long range_from = 0;
  while ((length = read_line(c, line, sizeof line)) > 0) {
    char *colon = strchr(line, ':');
    if (!colon) continue;
    *colon = '\0';
    const char *value = colon + 1;
    while (*value == ' ' || *value == '\t') ++value;
    if (strcasecmp(line, "content-length") == 0) content_length = strtoull(value, NULL, 10);
    if (strcasecmp(line, "transfer-encoding") == 0 && strcasestr(value, "chunked")) chunked = 1;
    if (strcasecmp(line, "expect") == 0 && strcasecmp(value, "100-continue") == 0) expect_continue = 1;
    if (strcasecmp(line, "connection") == 0 && strcasecmp(value, "close") == 0) keep_alive = 0;
    if (strcasecmp(line, "range") == 0 && strncmp(value, "bytes=", 6) == 0) range_from = strtoll(value + 6, NULL, 10);
  }
  if (length < 0) return -1;
  if (expect_continue) {
    static const char proceed[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (send_all(c->fd, proceed, sizeof proceed - 1) != 0) return -1;
  }
  unsigned long long received = 0;
  if (strcmp(method, "GET") == 0 && strstr(target, "get_upload_history")) {
    static const char empty[] = "{\"status\":\"ok\",\"data\":[]}";
    return send_json_answer(c->fd, empty, sizeof empty - 1, keep_alive) == 0 && keep_alive ? 0 : -1;
  }
  if (!chunked && strcmp(method, "POST") == 0 && content_length <= kMaxStepForm && strstr(target, "upload_file.php")) {
    char form[kMaxStepForm + 1];
    if (read_exact(c, form, (size_t)content_length) != 0) return -1;
    form[content_length] = '\0';
    int step = serve_upload_step(c->fd, form, keep_alive);
    if (step < 0) return -1;
    if (step > 0) return keep_alive ? 0 : -1;
    content_length = 0; /* read already: answered as a plain sink request below */
    received = strlen(form);
  }
  if (chunked) {
    for (;;) {
      if (read_line(c, line, sizeof line) < 0) return -1;
      unsigned long long size = strtoull(line, NULL, 16);
      if (size == 0) break;
      if (discard(c, size) != 0 || read_line(c, line, sizeof line) < 0) return -1;
      received += size;
    }
    while ((length = read_line(c, line, sizeof line)) > 0) {
    } /* trailers */
    if (length < 0) return -1;
  } else if (content_length > 0) {
    if (discard(c, content_length) != 0) return -1;
    received = content_length;
  }
  if (strcmp(method, "GET") == 0 && strncmp(target, "/download", 9) == 0) {
    if (serve_download(c->fd, range_from, "application/octet-stream") != 0) return -1;
  } else if (strcmp(method, "POST") == 0 && strstr(target, "report_actions.php")) {
    if (serve_download(c->fd, 0, "application/pdf") != 0) return -1;
  } else {
    char body[128];
    int body_length = snprintf(body, sizeof body, "{\"status\":\"ok\",\"data\":{\"received\":%llu}}", received);
    char head[256];
    int head_length = snprintf(head, sizeof head,
                               "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                               "Content-Length: %d\r\n%s\r\n",
                               body_length, keep_alive ? "" : "Connection: close\r\n");
    char answer[512];
    memcpy(answer, head, (size_t)head_length);
    memcpy(answer + head_length, body, (size_t)body_length);
    if (send_all(c->fd, answer, (size_t)(head_length + body_length)) != 0) return -1;
  }
  return keep_alive ? 0 : -1;
}

static void *serve_connection(void *argument) {
  struct connection c = {.fd = (int)(intptr_t)argument, .buffer = malloc(kBufferSize)};
  int on = 1;
  setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (c.buffer) {
    while (serve_request(&c) == 0) {
    }
  }
  free(c.buffer);
  close(c.fd);
  atomic_fetch_sub(&g_connections, 1);
  atomic_store(&g_last_activity, now_seconds());
  return NULL;
}

int main(int argc, char **argv) {
  g_download_path = argc > 1 ? argv[1] : NULL;
  signal(SIGPIPE, SIG_IGN);
  alarm(kLifetimeSeconds);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t size = sizeof address;
  if (bind(listener, (struct sockaddr *)&address, sizeof address) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, (struct sockaddr *)&address, &size) != 0) {
    perror("sink_server");
    return 1;
  }
  printf("%d\n", ntohs(address.sin_port));
  fflush(stdout);
  atomic_store(&g_last_activity, now_seconds());
  for (;;) {
    struct pollfd watched[2] = {{.fd = listener, .events = POLLIN}, {.fd = STDIN_FILENO, .events = POLLIN}};
    int ready = poll(watched, 2, 1000);
    if (ready > 0 && (watched[1].revents & (POLLIN | POLLHUP))) {
      char scratch[64];
      if (read(STDIN_FILENO, scratch, sizeof scratch) <= 0) break;
    }
    if (ready > 0 && (watched[0].revents & POLLIN)) {
      int fd = accept(listener, NULL, NULL);
      if (fd < 0) continue;
      atomic_fetch_add(&g_connections, 1);
      atomic_store(&g_last_activity, now_seconds());
      pthread_t thread;
      if (pthread_create(&thread, NULL, serve_connection, (void *)(intptr_t)fd) != 0) {
        close(fd);
        atomic_fetch_sub(&g_connections, 1);
        continue;
      }
      pthread_detach(thread);
    }
    if (atomic_load(&g_connections) == 0 && now_seconds() - atomic_load(&g_last_activity) > kIdleSeconds) break;
  }
  close(listener);
  return 0;
}
