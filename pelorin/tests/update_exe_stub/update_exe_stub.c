/* Stands in for the installer framework's Update.exe in the hand-over tests: writes its arguments, one
   a line, to update-args.txt beside itself, and ends. */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  char path[4096];
  const char* self = argv[0];
  const char* slash = strrchr(self, '/');
  const char* back = strrchr(self, '\\');
  if (!slash || (back && back > slash)) slash = back;
  size_t folder = slash ? (size_t)(slash - self + 1) : 0;
  if (folder + sizeof "update-args.txt" > sizeof path) return 2;
  memcpy(path, self, folder);
  strcpy(path + folder, "update-args.txt.part");
  FILE* f = fopen(path, "wb");
  if (!f) return 1;
  for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
  fclose(f);
  /* Whole or not at all: the test waits for the final name. */
  char final_path[4096];
  memcpy(final_path, path, folder);
  strcpy(final_path + folder, "update-args.txt");
  remove(final_path);
  return rename(path, final_path) == 0 ? 0 : 3;
}
