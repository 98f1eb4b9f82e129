// The program's entry point. Start-up, the frame loop and shut-down belong to
// the application shell; until it exists the program says so and ends.
#include <cstdio>

int main()
{
    std::fprintf(stderr, "Quorvane: the game cannot start yet (the application shell is not built).\n");
    return 0;
}
