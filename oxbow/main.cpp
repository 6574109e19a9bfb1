// oxbow: the bare VM on the host, for running Python without the board.
#include <cstdio>

int main(int argc, char **argv) {
    (void)argv;
    fprintf(stderr, "oxbow: the compiler and interpreter are not built yet; no Python source can run.\n");
    // Asked to run something that cannot run: fail. Asked for nothing: say so and stop.
    return argc > 1 ? 2 : 0;
}
