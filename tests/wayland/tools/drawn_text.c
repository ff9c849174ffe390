// Preloaded into the program by the tests (LD_PRELOAD): every string it draws through Xft is
// appended, one a line, to the file ORVEL_DRAWN_TEXT names, then drawn as usual. So a test
// reads the words of a box from outside, where its pixels could not say them.
#define _GNU_SOURCE
#include <X11/Xft/Xft.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

void XftDrawStringUtf8(XftDraw* draw, const XftColor* color, XftFont* font, int x, int y,
                       const FcChar8* string, int len) {
  static void (*real)(XftDraw*, const XftColor*, XftFont*, int, int, const FcChar8*, int);
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "XftDrawStringUtf8");
  const char* path = getenv("ORVEL_DRAWN_TEXT");
  FILE* log = path ? fopen(path, "a") : NULL;
  if (log) {
    fwrite(string, 1, (size_t)(len > 0 ? len : 0), log);
    fputc('\n', log);
    fclose(log);
  }
  if (real) real(draw, color, font, x, y, string, len);
}
