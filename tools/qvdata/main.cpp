// qvdata TARGET [SEED]: writes the sample installation tree into TARGET.
#include <cstdio>
#include <cstdlib>

#include "tools/qvdata/qvdata.h"

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: qvdata TARGET [SEED]\n");
        return 2;
    }
    qvdata::Tree tree;
    tree.root = argv[1];
    // A target of "out//" becomes "out", while the size check keeps a lone "/" so that the root
    // directory stays usable.
    while (tree.root.size() > 1 && tree.root.back() == '/')
        tree.root.pop_back();
    // Without SEED the tree keeps its default seed; strtoull reads decimal digits and gives 0 for
    // text with none.
    if (argc == 3)
        tree.seed = std::strtoull(argv[2], nullptr, 10);
    if (!qvdata::GenerateTree(tree))
    {
        std::fprintf(stderr, "qvdata: %s\n", tree.error.c_str());
        return 1;
    }
    std::printf("qvdata: %d files, %llu bytes in %s\n", tree.files, static_cast<unsigned long long>(tree.bytes),
                tree.root.c_str());
    return 0;
}
