/*
 * Passes the process's arguments to quorvel::main and returns its exit code.
 */
#include "startup.h"

int main(int argc, char** argv) {
    return quorvel::main(argc, argv);
}
