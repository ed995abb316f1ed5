/* A plain C program using the library through its public header only. With a host
 * specification, user, password and account on the command line it also logs in and reads
 * the VOC entry of VOC. */
#include <stdio.h>
#include <string.h>

#include "ovclnt32.h"

static int failures = 0;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

int main(int argc, char** argv) {
  const char dyn[] = {'A', (char)0xFE, 'B'};
  VTBuffer piece = {0, NULL};
  int32_t delimiter = 0, position = 0;
  int32_t i;
  void (*read_fn)(void) = NULL;

  expect(VTRemove(3, dyn, &piece, &delimiter, &position) == 0, "VTRemove");
  expect(piece.length == 1 && piece.data[0] == 'A' && delimiter == 2 && position == 2, "first piece");
  VTFree(piece.data);
  expect(VTSetSession(3) == VT_NO_SESSION, "no session 3");
  expect(VTQuitAll() == 0, "VTQuitAll");
  for (i = 0; i < ovclnt32_ordinal_count; ++i) {
    if (ovclnt32_ordinals[i].ordinal == 11) read_fn = ovclnt32_ordinals[i].function;
  }
  expect(read_fn == (void (*)(void))VTRead, "ordinal 11 is VTRead");
  expect(VTStatusText(81016) != NULL && strstr(VTStatusText(81016), "refused") != NULL, "status text");
  expect(VTStatusText(-7) == NULL, "no text for an unknown status");

  if (argc == 5) {
    int32_t status = -1, file = 0, code = 0;
    VTBuffer out = {0, NULL}, rec = {0, NULL};
    int32_t session = VTOpenSession(argv[1], argv[2], argv[3], argv[4], &status, &out, NULL, NULL, VT_ORVANE, 0, NULL);
    expect(session > 0 && status == 0, "login");
    expect(VTOpen(&file, 0, 3, "VOC", &code) == 0, "open VOC");
    expect(VTRead(file, 0, 3, "VOC", &rec, &code) == 0 && rec.length > 0, "read VOC VOC");
    if (rec.length) VTFree(rec.data);
    if (out.length) VTFree(out.data);
    VTQuit();
  }
  printf("%s\n", failures ? "c client: FAILED" : "c client: ok");
  return failures ? 1 : 0;
}
