/* The floor the history tools are measured against: a workload the size of decode's text view,
   as plain C would print it. The records of a history (its header's length is the 16-bit
   little-endian word at byte 14) are read 95 bytes at a time; each prints its number and the
   stamp of its bytes 88-94, then its first 86 bytes as 43 signed 16-bit words in tenths.

   usage: decode_floor HISTORY   (its output is meant for /dev/null) */
#include <stdio.h>
#include <stdlib.h>

enum { kRecordSize = 95, kWords = 43, kStampAt = 88 };

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: decode_floor HISTORY\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  unsigned char head[16];
  if (fread(head, 1, sizeof head, in) != sizeof head) return 1;
  if (fseek(in, head[14] | head[15] << 8, SEEK_SET) != 0) return 1;
  unsigned char r[kRecordSize];
  long number = 0;
  while (fread(r, 1, kRecordSize, in) == kRecordSize) {
    const unsigned char* s = r + kStampAt;
    printf("record %ld  %04d-%02d-%02d %02d:%02d:%02d\n", ++number, s[0] << 8 | s[1], s[2], s[3],
           s[4], s[5], s[6]);
    for (int i = 0; i < kWords; ++i) {
      const int w = (short)(r[2 * i] | r[2 * i + 1] << 8);
      printf("  word %2d  %6d.%d\n", i, w / 10, abs(w) % 10);
    }
  }
  fclose(in);
  return 0;
}
