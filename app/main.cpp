#include <iostream>

#include "app/app.h"

// Arguments and the environment are not used: everything comes from the
// answers, and the files land in the current directory.
int main() { return tinkery::app::runTinkery(std::cin, std::cout, std::cerr, "."); }
