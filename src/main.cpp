#include "lib/run.hpp"

int main() { halvek::run(); }
