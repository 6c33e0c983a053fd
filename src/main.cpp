/*
 * Hands the whole process over to orbalune::run, nothing else.
 */
#include "lib/run.hpp"

int main() { orbalune::run(); }
