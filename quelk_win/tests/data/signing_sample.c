/* A small program that the tests sign with a certificate made for the build. */
int main(void) { return 0; }
