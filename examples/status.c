/* A C program using ovclnt32: logs in (or says why not, in words) and reads a record.
 *   status HOST USER PASSWORD ACCOUNT [FILE ID]
 * Build against an installed tree:
 *   cc -std=c99 status.c $(pkg-config --cflags --libs ovclnt32) -o status */
#include <stdio.h>
#include <string.h>

#include <ovclnt32.h>

static void say(const char* what, int32_t status) {
  const char* text = VTStatusText(status);
  fprintf(stderr, "%s: status %d %s\n", what, (int)status, text != NULL ? text : "(no text for this number)");
}

int main(int argc, char** argv) {
  if (argc != 5 && argc != 7) {
    fprintf(stderr, "usage: status HOST USER PASSWORD ACCOUNT [FILE ID]\n");
    return 2;
  }
  int32_t status = 0;
  VTBuffer login_output = {0, NULL};
  /* The session number is the result; the status goes into `status`. */
  int32_t session = VTOpenSession(argv[1], argv[2], argv[3], argv[4], &status, &login_output, NULL, NULL, 0, 0, NULL);
  if (login_output.length != 0) VTFree(login_output.data);
  if (session == 0) {
    say("login", status);
    return 1;
  }
  printf("session %d open\n", (int)session);
  if (argc == 7) {
    int32_t file = 0, code = 0;
    VTBuffer record = {0, NULL};
    if ((status = VTOpen(&file, 0, (int32_t)strlen(argv[5]), argv[5], &code)) != 0) {
      say("open", status);
      VTQuit();
      return 1;
    }
    status = VTRead(file, 0, (int32_t)strlen(argv[6]), argv[6], &record, &code);
    if (status != 0) {
      say("read", status);
    } else {
      printf("%s %s: %d bytes\n", argv[5], argv[6], (int)record.length);
      VTFree(record.data);
    }
    VTClose(file);
  }
  VTQuit();
  return status == 0 ? 0 : 1;
}
