/* The baseline that every host figure is divided by: the least any process
 * can do on this channel. No C++ runtime to start; standard input through a
 * 1 MiB buffer; each body held in one piece of memory of its declared
 * length and answered as it came, prefix and body in one writev. A body
 * longer than the browser takes is read whole but not answered, as the host
 * drops such a reply.
 *
 * Built a second time with C_ECHO_STAT_VALUE as the floor of the host's
 * dir_exists: the same echo plus one stat of each frame's "value", the one
 * system call that command itself must make. */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

enum { kBufferSize = 1 << 20, kMaxOutgoingBody = 1 << 20 };

static char in[kBufferSize];
static size_t inPos, inLen;

/* Copies the next n input bytes to dst; 0 at the end of the input or on a
 * read error. */
static int readExact(char* dst, size_t n) {
  while (n > 0) {
    if (inPos == inLen) {
      ssize_t r = read(0, in, sizeof in);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return 0;
      inPos = 0;
      inLen = (size_t)r;
    }
    size_t take = n < inLen - inPos ? n : inLen - inPos;
    memcpy(dst, in + inPos, take);
    dst += take;
    inPos += take;
    n -= take;
  }
  return 1;
}

#ifdef C_ECHO_STAT_VALUE
/* Stats the text of the body's "value" (the benchmark's own frames: no
 * escapes in it). */
static void statValue(const char* body, size_t n) {
  static const char kKey[] = "\"value\":\"";
  static char path[4096];
  const char* end = body + n;
  for (const char* p = body; p + sizeof kKey - 1 <= end; ++p) {
    if (memcmp(p, kKey, sizeof kKey - 1) != 0) continue;
    const char* v = p + sizeof kKey - 1;
    const char* q = memchr(v, '"', (size_t)(end - v));
    if (!q || (size_t)(q - v) >= sizeof path) return;
    memcpy(path, v, (size_t)(q - v));
    path[q - v] = '\0';
    struct stat st;
    (void)stat(path, &st);
    return;
  }
}
#else
static void statValue(const char* body, size_t n) {
  (void)body;
  (void)n;
}
#endif

/* Writes both parts whole; a short write goes on from where it stopped. */
static int writeFrame(uint32_t n, const char* body) {
  struct iovec iov[2] = {{&n, 4}, {(void*)body, n}};
  struct iovec* v = iov;
  int count = 2;
  while (count > 0) {
    ssize_t w = writev(1, v, count);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    size_t done = (size_t)w;
    while (count > 0 && done >= v->iov_len) {
      done -= v->iov_len;
      ++v;
      --count;
    }
    if (count > 0) {
      v->iov_base = (char*)v->iov_base + done;
      v->iov_len -= done;
    }
  }
  return 1;
}

int main(void) {
  char* body = NULL;
  size_t capacity = 0;
  for (;;) {
    uint32_t n;
    if (!readExact((char*)&n, 4)) return 0;
    /* A body that lies whole in the buffer is answered from there. */
    if (inLen - inPos >= n && n <= kMaxOutgoingBody) {
      statValue(in + inPos, n);
      if (!writeFrame(n, in + inPos)) return 1;
      inPos += n;
      continue;
    }
    if (n > capacity) {
      free(body);
      capacity = n;
      body = malloc(capacity);
      if (!body) return 1;
    }
    if (!readExact(body, n)) return 0;
    statValue(body, n);
    if (n <= kMaxOutgoingBody && !writeFrame(n, body)) return 1;
  }
}
