// oxbow: the bare VM on the host, for running Python without the board.
#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    fprintf(stderr, "oxbow: the compiler and interpreter are not built yet; no Python source can run.\n");
    return 2;
}
