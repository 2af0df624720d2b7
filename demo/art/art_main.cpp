// art <description.txt> <picture.png>: draws one demo picture (the format is in art.h and
// README.md). Exits 0 when the picture was written, 1 with a message naming the fault otherwise.
#include <cstdio>
#include <string>

#include "demo/art/art.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: art <description.txt> <picture.png>\n");
        return 1;
    }
    art::Picture picture;
    std::string error;
    if (!art::DrawDescription(argv[1], picture, error) || !art::WritePng(picture, argv[2], error)) {
        std::fprintf(stderr, "art: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
