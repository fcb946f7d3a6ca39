#include "lib/run.hpp"

int main(int argc, char** argv) {
    return varnu::run(argc, argv);
}
